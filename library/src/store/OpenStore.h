// Opening the store a library is started with (--database):
//   sqlite:FILE                  the SQLite store in FILE (created when missing)
//   FILE                         the same (what --db FILE names)
//   postgresql://[user@]host[:port]/database[?options]
//   postgres://...               the PostgreSQL store; the password never
//                                comes in the URI, but from libpq's password
//                                file (~/.pgpass or PGPASSFILE), a service
//                                file (PGSERVICEFILE) or its environment
//
// The PostgreSQL store is built when CMake finds libpq
// (GATEWAY_LIBRARY_POSTGRES): postgres/PostgresStore.h declares
//   std::unique_ptr<ReportStore> OpenPostgresStore(const std::string& uri,
//                                                  const StoreOptions& options);
// which OpenStore calls with the URI as given. Without it, opening a
// PostgreSQL URI throws "PostgreSQL support is not built".
#pragma once

#include <memory>
#include <string>

#include "store/ReportGroups.h"
#include "store/ReportStore.h"
#include "text/CodePage.h"

namespace reportlib {

// What every backend is opened with.
struct StoreOptions {
  // The code page of reports whose gateway names none (CodePage.h).
  int code_page = kDefaultCodePage;
  // How reports are grouped (ReportGroups.h).
  GroupRules groups;
};

struct DatabaseName {
  enum class Kind { kSqlite, kPostgres };
  Kind kind = Kind::kSqlite;
  std::string target;  // kSqlite: the file; kPostgres: the URI as given
};

// Why `text` names no database a library may be started with, or "" when it
// names one: an empty file, or a PostgreSQL URI that carries a password (in
// its user part or as a "password" option; the reason says where a password
// belongs instead, and never repeats the URI).
std::string DatabaseNameError(const std::string& text);

// Reads a --database value (or a --db file); throws Exception with
// DatabaseNameError's reason.
DatabaseName ReadDatabaseName(const std::string& text);

// Opens (creating when missing) the store `database` names, as
// ReadDatabaseName reads it. Throws Exception when it cannot.
std::unique_ptr<ReportStore> OpenStore(const std::string& database,
                                       const StoreOptions& options = StoreOptions());

}  // namespace reportlib
