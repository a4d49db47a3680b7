// A queue file that cannot be rewritten while a report is uploaded: the
// entry cannot be prepped, so its store request never leaves; after the
// folder is writable again and the gateway restarted, the library holds the
// report exactly once. Runs through tests/upload/with-library.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/Gateway.h"
#include "support/Wait.h"
#include "support/TempFolder.h"
#include "upload_library.h"

namespace {

// Waits up to timeout_ms for the library's counter to reach at least value.
bool WaitForStat(e2e::ReferenceLibrary& library, const char* name, long value, DWORD timeout_ms) {
  return e2e::WaitUntil([&] { return library.Stats()[name] >= value; }, timeout_ms, 200);
}

TEST(UploadEndToEnd, FailedQueueWriteStoresTheReportOnceAfterARestart) {
  e2e::ReferenceLibrary library;
  if (!library.Available()) GTEST_SKIP() << "runs through tests/upload/with-library";
  ASSERT_TRUE(library.ClearFaults());
  const std::map<std::string, long> before = library.Stats();

  const std::string marker = "failedwrite" + std::to_string(GetTickCount());
  const std::string report = "vReport=" + marker;
  e2e::GatewayCopy gateway(L"gateway failed write", library.PageUrl());
  e2e::WriteFileBytes(gateway.SettingsFile(), e2e::PlaytesterSettings(library.PageUrl()));
  e2e::WriteFileBytes(gateway.QueueFile(), "POST:" + report + "\r\n");
  // The temporary file's name taken by a folder: no rewrite of the queue
  // file can succeed.
  const std::wstring blocker = gateway.QueueFile() + L".tmp";
  ASSERT_TRUE(CreateDirectoryW(blocker.c_str(), nullptr));

  ASSERT_TRUE(gateway.Start());
  ASSERT_NE(gateway.WaitForMainWindow(30000, gateway.process().id()), nullptr);
  // Three ticks verify a new GUID each and fail to prep; none may store.
  EXPECT_TRUE(WaitForStat(library, "verify", before.at("verify") + 3, 60000));
  EXPECT_EQ(library.Stats()["store"], before.at("store")) << "a store left without its prep";
  EXPECT_EQ(gateway.QueueEntries(), std::vector<std::string>{"POST:" + report});
  gateway.StopAll();

  ASSERT_TRUE(RemoveDirectoryW(blocker.c_str()));
  ASSERT_TRUE(gateway.Start());
  std::vector<std::string> stored;
  e2e::WaitUntil(
      [&] {
        stored = library.ReportsWith(marker);
        return !stored.empty() && gateway.QueueEntries().empty();
      },
      60000, 500);
  EXPECT_EQ(stored, std::vector<std::string>{e2e::StoredLine(report)});
  EXPECT_TRUE(gateway.QueueEntries().empty());
  EXPECT_EQ(library.Stats()["stored"] - before.at("stored"), 1) << "stored once";
  EXPECT_TRUE(gateway.StopAll());
}

}  // namespace
