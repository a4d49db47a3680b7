// The store conformance suite on PostgreSQL: each store a fresh database on
// the test program's own server (PostgresServer.h).
#include "PostgresServer.h"
#include "StoreConformance.h"

namespace reportlib::testing {
namespace {

std::unique_ptr<ReportStore> OpenFreshPostgres(const StoreOptions& options, const std::string&) {
  return OpenStore(SharedPostgresServer().FreshDatabase("conformance"), options);
}

INSTANTIATE_TEST_SUITE_P(Postgres, StoreConformanceTest,
                         ::testing::Values(StoreBackend{"postgres", OpenFreshPostgres}),
                         BackendName);

}  // namespace
}  // namespace reportlib::testing
