// One writer per queue file: the lock file that says which copy owns the
// queue, taken and refused in-process, released when its holder closes it and
// when the holding process dies; and two report services on one queue file,
// of which only the owner writes it and the other takes over once the owner
// has gone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/QueueOwnership.h"
#include "app/ReportService.h"
#include "core/Exception.h"
#include "gui_test_support.h"
#include "settings/Globals.h"
#include "support/Processes.h"
#include "support/TempFolder.h"
#include "support/Wait.h"
#include "win/system/FileLock.h"

namespace {

using e2e::TempFolder;
using Result = TExclusiveFileLock::Result;

// The child that holds a lock until it is killed finds the file here.
const char kHeldLockVariable[] = "GATEWAY_TEST_HELD_LOCK";

std::string Utf8(const std::wstring& wide) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &text[0], size,
                      nullptr, nullptr);
  return text;
}

TEST(FileLockTest, OneHolderAtATimeUntilItLetsGo) {
  TempFolder folder(L"file lock");
  const std::string path = Utf8(folder.Child(L"Zarnic_PRJ.qfi.lock"));
  TExclusiveFileLock first;
  TExclusiveFileLock second;
  struct Step {
    const char* what;
    TExclusiveFileLock& lock;
    bool release_first_before;
    Result expected;
  } const steps[] = {
      {"the first taker gets it", first, false, Result::kTaken},
      {"taking it again keeps it", first, false, Result::kTaken},
      {"a second taker is refused", second, false, Result::kHeldElsewhere},
      {"once the first lets go the second gets it", second, true, Result::kTaken},
      {"and the first is refused", first, false, Result::kHeldElsewhere},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.release_first_before) first.Release();
    EXPECT_EQ(step.lock.Take(path), step.expected);
    EXPECT_EQ(step.lock.Held(), step.expected == Result::kTaken);
  }
  EXPECT_TRUE(e2e::FileExists(folder.Child(L"Zarnic_PRJ.qfi.lock")));
}

TEST(FileLockTest, ClosingTheHolderReleasesIt) {
  TempFolder folder(L"file lock");
  const std::string path = Utf8(folder.Child(L"q.lock"));
  {
    TExclusiveFileLock holder;
    ASSERT_EQ(holder.Take(path), Result::kTaken);
  }
  TExclusiveFileLock next;
  EXPECT_EQ(next.Take(path), Result::kTaken);
}

// The uninstaller's way to remove the lock file: opened exclusively, deleted
// on close. It must fail while any copy has the file open.
bool DeleteIfNobodyHasItOpen(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

TEST(FileLockTest, WhileHeldTheLockFileCannotBeDeleted) {
  TempFolder folder(L"file lock");
  const std::wstring path = folder.Child(L"Zarnic_PRJ.qfi.lock");
  TExclusiveFileLock holder;
  ASSERT_EQ(holder.Take(Utf8(path)), Result::kTaken);
  EXPECT_FALSE(DeleteFileW(path.c_str())) << "deleted under its holder";
  EXPECT_FALSE(DeleteIfNobodyHasItOpen(path)) << "opened exclusively under its holder";
  EXPECT_TRUE(e2e::FileExists(path));
  TExclusiveFileLock other;
  EXPECT_EQ(other.Take(Utf8(path)), Result::kHeldElsewhere) << "the same file, still held";

  holder.Release();
  other.Release();
  EXPECT_TRUE(DeleteIfNobodyHasItOpen(path)) << "nobody holds it any more";
  EXPECT_FALSE(e2e::FileExists(path));
}

TEST(FileLockTest, ALockFileThatCannotBeCreatedIsAFailureWithItsReason) {
  TempFolder folder(L"file lock");
  TExclusiveFileLock lock;
  EXPECT_EQ(lock.Take(Utf8(folder.Child(L"missing folder\\q.lock"))), Result::kFailed);
  EXPECT_FALSE(lock.Held());
  EXPECT_FALSE(lock.FailureText().empty());
}

// Run only as the child of the next test: holds the lock until killed.
TEST(FileLockChild, DISABLED_HoldsTheLockUntilKilled) {
  const char* path = std::getenv(kHeldLockVariable);
  ASSERT_NE(path, nullptr);
  TExclusiveFileLock lock;
  // The parent looks in now and then, and holds it for that moment.
  ASSERT_TRUE(e2e::WaitUntil([&] { return lock.Take(path) == Result::kTaken; }, 30000));
  e2e::WaitUntil([] { return false; }, 120000, 1000);  // the parent kills us long before
}

TEST(FileLockTest, TheDeathOfTheHoldingProcessReleasesIt) {
  TempFolder folder(L"file lock");
  const std::string path = Utf8(folder.Child(L"q.lock"));
  wchar_t self[MAX_PATH] = L"";
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  SetEnvironmentVariableA(kHeldLockVariable, path.c_str());
  e2e::ChildProcess holder;
  ASSERT_TRUE(
      holder.Start(self, {L"--gtest_also_run_disabled_tests",
                          L"--gtest_filter=FileLockChild.DISABLED_HoldsTheLockUntilKilled"}));
  SetEnvironmentVariableA(kHeldLockVariable, nullptr);

  TExclusiveFileLock lock;
  ASSERT_TRUE(e2e::WaitUntil(
      [&] {
        if (lock.Take(path) == Result::kHeldElsewhere) return true;
        lock.Release();  // before the child: leave it to the child
        return false;
      },
      30000))
      << "the child holds the lock";
  ASSERT_TRUE(holder.Running());
  TerminateProcess(holder.handle(), 9);
  ASSERT_TRUE(holder.WaitForExit(10000));
  EXPECT_TRUE(e2e::WaitUntil([&] { return lock.Take(path) == Result::kTaken; }, 10000))
      << "released with the process";
}

// A report service whose queue file is queue_file.
std::unique_ptr<TReportService> ServiceFor(const std::string& queue_file) {
  auto settings = std::make_unique<TAppGlobals>();
  settings->QueueFileName = queue_file;
  return std::make_unique<TReportService>(std::move(settings));
}

std::string ReportRefusal(TReportService& service, const std::string& report) {
  try {
    service.TakeReport(report);
  } catch (const Exception& error) {
    return error.what();
  }
  return std::string();
}

TEST(QueueOwnershipTest, OnlyTheOwnerWritesTheQueueAndTheOtherTakesOverWhenItEnds) {
  TempFolder folder(L"queue owner");
  const std::wstring queue_file = folder.Child(L"Zarnic_PRJ.qfi");
  auto owner = ServiceFor(e2e::Ansi(queue_file));
  auto other = ServiceFor(e2e::Ansi(queue_file));
  std::vector<bool> other_changes;
  other->Ownership().OnOwnerChanged = [&](bool owned) { other_changes.push_back(owned); };

  ASSERT_NO_THROW(owner->TakeReport("vReport=1"));
  EXPECT_TRUE(owner->Ownership().Owned());
  const std::string refusal =
      "(TZarnicImpl::SendString1) The report queue is not available: "
      "another copy of the COM Gateway owns it.";
  EXPECT_EQ(ReportRefusal(*other, "vReport=lost?"), refusal);
  EXPECT_EQ(ReportRefusal(*other, "vReport=lost?"), refusal);
  EXPECT_EQ(other->Queue(), nullptr);
  EXPECT_EQ(other_changes, std::vector<bool>{false}) << "told once that another copy owns it";
  EXPECT_EQ(e2e::ReadFileBytes(queue_file), "POST:vReport=1\r\n") << "nothing of the other copy";

  owner.reset();  // the owner ends
  EXPECT_TRUE(guitest::PumpUntil([&] { return other->Ownership().Owned(); },
                                 5 * TQueueOwnership::kRetryIntervalMs))
      << "taken over at a retry";
  EXPECT_EQ(other_changes, (std::vector<bool>{false, true}));
  ASSERT_NO_THROW(other->TakeReport("vReport=2"));
  EXPECT_EQ(e2e::ReadFileBytes(queue_file), "POST:vReport=1\r\nPOST:vReport=2\r\n")
      << "the owner's report kept, the new one behind it";
}

TEST(QueueOwnershipTest, ALockFileThatCannotBeOpenedLeavesNoQueueAndSaysWhy) {
  TempFolder folder(L"queue owner");
  auto service = ServiceFor(e2e::Ansi(folder.Child(L"missing\\Zarnic_PRJ.qfi")));
  bool told = false;
  service->Ownership().OnOwnerChanged = [&](bool) { told = true; };
  const std::string refusal = ReportRefusal(*service, "vReport=1");
  EXPECT_EQ(refusal.rfind("(TZarnicImpl::SendString1) The report queue is not available: its "
                          "lock file \"",
                          0),
            0u)
      << refusal;
  EXPECT_NE(refusal.find("Zarnic_PRJ.qfi.lock\" cannot be opened. "), std::string::npos) << refusal;
  EXPECT_FALSE(told) << "no other copy owns it: the clients stay";
}

}  // namespace
