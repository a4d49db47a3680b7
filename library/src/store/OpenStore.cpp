/*
 * Turns the database text a library is started with into an open store. OpenStore reads the text
 * through ReadDatabaseName, which first asks DatabaseNameError for a reason to refuse it, so a URI
 * with a password is turned away before any backend sees it. Text without a PostgreSQL scheme
 * counts as a SQLite file, with or without its prefix.
 */
#include "store/OpenStore.h"

#include "core/Exception.h"
#include "store/sqlite/SqliteReportStore.h"
#include "text/QueryParsing.h"
#ifdef GATEWAY_LIBRARY_POSTGRES
#include "store/postgres/PostgresStore.h"
#endif

namespace reportlib {
namespace {

constexpr const char kSqlitePrefix[] = "sqlite:";

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Whether a PostgreSQL URI carries a password: "user:secret@" before the
// host, or a "password" option after '?'. libpq decodes "%XX" in both.
bool CarriesPassword(const std::string& uri) {
  // Callers have checked IsPostgresUri, so "://" is there and the sum cannot start from npos.
  const size_t scheme_end = uri.find("://") + 3;
  const size_t authority_end = uri.find_first_of("/?", scheme_end);
  const std::string authority =
      uri.substr(scheme_end, authority_end == std::string::npos ? std::string::npos
                                                                : authority_end - scheme_end);
  const size_t at = authority.rfind('@');
  if (at != std::string::npos && authority.substr(0, at).find(':') != std::string::npos) {
    return true;
  }
  const size_t query = uri.find('?', scheme_end);
  if (query == std::string::npos) return false;
  // A URI ending in '?' or '&' makes `from` equal to the size, which substr still accepts, giving
  // an empty option.
  for (size_t from = query + 1; from <= uri.size();) {
    const size_t end = uri.find('&', from);
    const std::string option =
        uri.substr(from, end == std::string::npos ? std::string::npos : end - from);
    // The name is decoded before comparing, since "pass%77ord" means "password" to libpq as well.
    if (LenientDecode(option.substr(0, option.find('='))) == "password") return true;
    if (end == std::string::npos) break;
    from = end + 1;
  }
  return false;
}

std::string SqliteFile(const std::string& text) {
  // sizeof counts the closing NUL, hence the minus one: "sqlite:a.db" gives "a.db", and "sqlite:"
  // alone gives "", which DatabaseNameError refuses.
  return StartsWith(text, kSqlitePrefix) ? text.substr(sizeof kSqlitePrefix - 1) : text;
}

bool IsPostgresUri(const std::string& text) {
  return StartsWith(text, "postgresql://") || StartsWith(text, "postgres://");
}

}  // namespace

std::string DatabaseNameError(const std::string& text) {
  if (IsPostgresUri(text)) {
    if (!CarriesPassword(text)) return std::string();
    return "a PostgreSQL password is never taken from the command line: remove it from the URI "
           "and put it in a password file (~/.pgpass or PGPASSFILE) or a service file "
           "(PGSERVICEFILE)";
  }
  return SqliteFile(text).empty() ? "no database file named" : std::string();
}

DatabaseName ReadDatabaseName(const std::string& text) {
  const std::string error = DatabaseNameError(text);
  if (!error.empty()) throw Exception("(OpenStore) " + error);
  DatabaseName name;
  if (IsPostgresUri(text)) {
    name.kind = DatabaseName::Kind::kPostgres;
    name.target = text;
  } else {
    // The kind stays at its default, kSqlite.
    name.target = SqliteFile(text);
  }
  return name;
}

std::unique_ptr<ReportStore> OpenStore(const std::string& database, const StoreOptions& options) {
  const DatabaseName name = ReadDatabaseName(database);
  if (name.kind == DatabaseName::Kind::kSqlite) {
    return std::make_unique<SqliteReportStore>(name.target, options.code_page, options.groups);
  }
#ifdef GATEWAY_LIBRARY_POSTGRES
  return OpenPostgresStore(name.target, options);
#else
  // Reached only after ReadDatabaseName, so a URI with a password gets that reason first, even in
  // a build without PostgreSQL.
  throw Exception("(OpenStore) PostgreSQL support is not built");
#endif
}

}  // namespace reportlib
