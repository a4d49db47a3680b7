// One writer per queue file, end to end: a second copy that cannot hand over
// runs beside the first, and the reports that clients send meanwhile reach
// the library once and in order, through whichever copy owns the queue (the
// second takes it over when the first ends). Runs through
// tests/upload/with-library (skips without a library).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Gateway.h"
#include "support/Wait.h"
#include "support/Windows.h"
#include "upload_library.h"
#include "win/system/FileLock.h"

namespace {

const char kMutexName[] = "COMGatewaySingleInstanceMutex";
const char kCannotFindFirst[] =
    "Can't find first instance of the COM Gateway, please contact the Tarvex team.";

// The box of a copy that gave up waiting for the first copy's window.
HWND WaitForCannotFindBox(DWORD process_id) {
  HWND box = e2e::WaitForMessageBoxWithText(process_id, nullptr, e2e::kStartTimeoutMs);
  if (box == nullptr) return nullptr;
  for (const std::string& text : e2e::MessageBoxTexts(box)) {
    if (text == kCannotFindFirst) return box;
  }
  return nullptr;
}

// Sends the reports "vReport=<marker>-<first..last>" with zarnic-send, one
// new client each (as games that start one after the other); each is
// offered again for a while if refused as not available.
void SendNumbered(const std::string& marker, int first, int last, std::vector<std::string>& sent) {
  for (int n = first; n <= last; ++n) {
    const std::string report = "vReport=" + marker + "-" + std::to_string(n);
    const e2e::ProgramRun run = e2e::RunZarnicSend({L"--wait", L"20", e2e::Wide(report)});
    ASSERT_TRUE(run.finished && run.exit_code == 0) << report << ": " << run.output;
    sent.push_back(report);
  }
}

std::vector<std::string> StoredLines(const std::vector<std::string>& reports) {
  std::vector<std::string> lines;
  for (const std::string& report : reports) lines.push_back(e2e::StoredLine(report));
  return lines;
}

TEST(UploadEndToEnd, ASecondCopyForcedToRunLeavesTheQueueToItsOwner) {
  e2e::ReferenceLibrary library;
  if (!library.Available()) GTEST_SKIP() << "runs through tests/upload/with-library";
  e2e::GatewayCopy gateway(L"gateway one owner", library.PageUrl());
  e2e::WriteFileBytes(gateway.SettingsFile(),
                      e2e::PlaytesterSettings(library.PageUrl()) + "UserDataConfigured=1\r\n");
  ASSERT_EQ(gateway.RunToEnd({L"/RegServer"}).exit_code, 0u);

  // The mutex without a gateway window: both copies wait in vain for the
  // first copy, say so, and then run fully side by side.
  HANDLE mutex = CreateMutexA(nullptr, TRUE, kMutexName);
  ASSERT_NE(mutex, nullptr);
  ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "no gateway may run";
  e2e::ChildProcess owner, other;
  ASSERT_TRUE(owner.Start(gateway.Program(), {L"/Quiet"}, gateway.Folder()));
  ASSERT_TRUE(other.Start(gateway.Program(), {L"/Quiet"}, gateway.Folder()));
  HWND owner_box = WaitForCannotFindBox(owner.id());
  HWND other_box = WaitForCannotFindBox(other.id());
  ASSERT_NE(owner_box, nullptr);
  ASSERT_NE(other_box, nullptr);
  // The copy that comes out of its box first takes the queue.
  PostMessageA(owner_box, WM_COMMAND, IDOK, 0);
  ASSERT_NE(gateway.WaitForMainWindow(e2e::kStartTimeoutMs, owner.id()), nullptr);
  PostMessageA(other_box, WM_COMMAND, IDOK, 0);
  ASSERT_NE(gateway.WaitForMainWindow(e2e::kStartTimeoutMs, other.id()), nullptr);
  ASSERT_TRUE(owner.Running());
  ASSERT_TRUE(other.Running());

  const std::string marker = "oneowner" + std::to_string(GetTickCount());
  std::vector<std::string> sent;
  ASSERT_NO_FATAL_FAILURE(SendNumbered(marker, 1, 6, sent));
  std::vector<std::string> stored;
  EXPECT_TRUE(e2e::WaitUntil([&] { return (stored = library.ReportsWith(marker)).size() >= 6; },
                             120000, 500));
  EXPECT_EQ(stored, StoredLines(sent)) << "each once, in order";

  // The owner ends; the other copy takes the queue over and its clients back.
  ASSERT_TRUE(e2e::WaitUntil([&] { return gateway.QueueEntries().empty(); }, 30000));
  e2e::PostQuitToProcess(owner.id());
  ASSERT_TRUE(owner.WaitForExit(e2e::kExitTimeoutMs));
  TExclusiveFileLock probe;
  const std::string lock_file = e2e::Ansi(gateway.QueueFile() + L".lock");
  EXPECT_TRUE(e2e::WaitUntil(
      [&] {
        if (probe.Take(lock_file) != TExclusiveFileLock::Result::kTaken) return true;
        probe.Release();  // taken between the two copies: leave it to the other
        return false;
      },
      20000))
      << "the other copy holds the queue";
  ASSERT_NO_FATAL_FAILURE(SendNumbered(marker, 7, 9, sent));
  EXPECT_TRUE(e2e::WaitUntil([&] { return (stored = library.ReportsWith(marker)).size() >= 9; },
                             120000, 500));
  EXPECT_EQ(stored, StoredLines(sent)) << "each once, in order";
  EXPECT_EQ(gateway.RunningProcesses(), std::vector<DWORD>{other.id()})
      << "the clients reached the running copy; COM started no other";

  EXPECT_TRUE(gateway.StopAll());
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}

}  // namespace
