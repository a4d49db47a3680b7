// The PostgreSQL store (ReportStore.h), built when CMake finds libpq
// (GATEWAY_LIBRARY_POSTGRES). OpenStore (OpenStore.h) calls it for a
// "postgresql://" or "postgres://" URI.
#pragma once

#include <memory>
#include <string>

#include "store/OpenStore.h"
#include "store/ReportStore.h"

namespace reportlib {

// Connects to the database `uri` names (its password from libpq's password
// file, service file or environment, never from the URI), creating or
// upgrading its tables. Throws Exception when it cannot.
std::unique_ptr<ReportStore> OpenPostgresStore(const std::string& uri, const StoreOptions& options);

}  // namespace reportlib
