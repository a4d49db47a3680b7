/*
 * Hands the caller sole ownership of a new PostgresReportStore, seen only through the ReportStore
 * interface.
 */
#include "store/postgres/PostgresStore.h"

#include "store/postgres/PostgresReportStore.h"

namespace reportlib {

std::unique_ptr<ReportStore> OpenPostgresStore(const std::string& uri,
                                               const StoreOptions& options) {
  return std::make_unique<PostgresReportStore>(uri, options);
}

}  // namespace reportlib
