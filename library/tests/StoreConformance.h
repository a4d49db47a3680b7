// The store's conformance suite (StoreConformance_test.cpp): the same cases
// against every backend of ReportStore, through the interface only.
//
// A backend takes part with one line in a file of its own:
//   INSTANTIATE_TEST_SUITE_P(Postgres, StoreConformanceTest,
//                            ::testing::Values(StoreBackend{"postgres", OpenFreshPostgres}),
//                            BackendName);
// where the factory opens a fresh, empty store each time it is called (a test
// may open several). The SQLite entry is in StoreConformance_test.cpp.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "store/OpenStore.h"
#include "TestSupport.h"
#include "store/ReportStore.h"

namespace reportlib::testing {

struct StoreBackend {
  std::string name;
  // A fresh, empty store opened with `options`; `scratch` is a folder of
  // this test's own, removed after it, for a backend that keeps files.
  std::function<std::unique_ptr<ReportStore>(const StoreOptions& options,
                                             const std::string& scratch)>
      open;
};

inline std::string BackendName(const ::testing::TestParamInfo<StoreBackend>& info) {
  return info.param.name;
}

class StoreConformanceTest : public ::testing::TestWithParam<StoreBackend> {
 protected:
  // A fresh, empty store of the backend under test, each in a scratch
  // folder of its own.
  std::unique_ptr<ReportStore> Open(const StoreOptions& options = StoreOptions());

  TempDir dir_;
  int opened_ = 0;
};

}  // namespace reportlib::testing
