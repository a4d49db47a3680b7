// One gateway per desktop: a second start hands over to the running copy and
// ends at once; when the running copy cannot be found, the second copy says
// so in the standard error box and then starts fully.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/Gateway.h"
#include "support/Windows.h"

namespace {

const char kMutexName[] = "COMGatewaySingleInstanceMutex";

class IntakeSecondStartTest : public ::testing::Test {
 protected:
  void TearDown() override { gateway_.StopAll(); }
  e2e::GatewayCopy gateway_{L"intake second"};
};

TEST_F(IntakeSecondStartTest, SecondStartHandsOverAndEndsWithoutAWindow) {
  ASSERT_TRUE(gateway_.Start());
  const DWORD first = gateway_.process().id();
  ASSERT_NE(gateway_.WaitForMainWindow(e2e::kStartTimeoutMs, first), nullptr);

  e2e::ChildProcess second;
  ASSERT_TRUE(second.Start(gateway_.Program(), {}, gateway_.Folder()));
  std::set<std::string> second_windows;
  DWORD exit_code = 1;
  const DWORD start = GetTickCount();
  while (!second.WaitForExit(10, &exit_code) && GetTickCount() - start < e2e::kStartTimeoutMs) {
    for (HWND window : e2e::TopLevelWindows(second.id())) {
      if (IsWindowVisible(window)) second_windows.insert(e2e::WindowClass(window));
    }
  }
  ASSERT_FALSE(second.Running()) << "the second copy ends by itself";
  EXPECT_EQ(exit_code, 0u);
  EXPECT_TRUE(second_windows.empty()) << "it showed " << *second_windows.begin();
  // The request reached the first copy: with no game installed in this
  // prefix its launch fails, which it reports in its error box.
  EXPECT_NE(e2e::WaitForTopLevelWindow(first, e2e::kMessageBoxClass, nullptr, 15000), nullptr);
}

TEST_F(IntakeSecondStartTest, WithoutAFirstWindowTheSecondCopySaysSoAndRunsFully) {
  // A mutex without a gateway window: what a second start meets while the
  // first copy is still starting up.
  HANDLE mutex = CreateMutexA(nullptr, TRUE, kMutexName);
  ASSERT_NE(mutex, nullptr);
  ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "no gateway may run";

  ASSERT_TRUE(gateway_.Start({L"-Embedding"}));
  const DWORD copy = gateway_.process().id();
  HWND box = e2e::WaitForMessageBoxWithText(copy, nullptr, e2e::kStartTimeoutMs);
  ASSERT_NE(box, nullptr) << "the standard error box";
  const std::vector<std::string> texts = e2e::MessageBoxTexts(box);
  EXPECT_EQ(e2e::WindowText(box), "Zarnic_PRJ") << "the title is still derived from the file";
  bool text_found = false;
  for (const std::string& text : texts) {
    text_found =
        text_found ||
        text == "Can't find first instance of the COM Gateway, please contact the Tarvex team.";
  }
  EXPECT_TRUE(text_found);
  EXPECT_EQ(gateway_.WaitForMainWindow(500, copy), nullptr) << "no window before the box closes";

  PostMessageA(box, WM_COMMAND, IDOK, 0);
  EXPECT_NE(gateway_.WaitForMainWindow(e2e::kStartTimeoutMs, copy), nullptr) << "then it starts fully";

  ReleaseMutex(mutex);
  CloseHandle(mutex);
  DWORD exit_code = 1;
  EXPECT_TRUE(gateway_.StopAll());
  EXPECT_TRUE(gateway_.process().WaitForExit(1000, &exit_code));
  EXPECT_EQ(exit_code, 0u);
}

}  // namespace
