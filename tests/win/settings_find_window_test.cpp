// FindWindowByTitle over the real window list, with hidden top-level windows
// of this process as the windows to find.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "settings/Globals.h"
#include "win/system/Handles.h"

namespace {

struct WindowTraits {
  using Type = HWND;
  static Type Invalid() { return nullptr; }
  static bool IsValid(Type h) { return h != nullptr; }
  static void Free(Type h) { DestroyWindow(h); }
};
using ScopedWindow = ScopedGeneric<WindowTraits>;

// A hidden top-level window with this title.
ScopedWindow HiddenWindow(const std::string& title) {
  return ScopedWindow(CreateWindowExA(0, "STATIC", title.c_str(), WS_POPUP, 0, 0, 10, 10, nullptr,
                                      nullptr, GetModuleHandleA(nullptr), nullptr));
}

class FindWindowByTitleTest : public testing::Test {
 protected:
  // Unique to this run, so no other window on the desktop can match.
  const std::string tag_ =
      "gw" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount());
};

TEST_F(FindWindowByTitleTest, FindsHiddenWindowBySubstringAnywhereInTitle) {
  ScopedWindow other = HiddenWindow("unrelated " + tag_ + "-other");
  ScopedWindow request = HiddenWindow("Request " + tag_ + " LAUNCHMAPXYZ:c1a0|1,2,3");
  ASSERT_TRUE(other && request);
  TAppGlobals globals;
  EXPECT_EQ(globals.FindWindowByTitle((tag_ + " LAUNCHMAPXYZ:").c_str()), request.get());
  EXPECT_EQ(globals.FindWindowByTitle((tag_ + "-other").c_str()), other.get());
  EXPECT_EQ(globals.FindWindowByTitle(("Request " + tag_).c_str()), request.get());
}

TEST_F(FindWindowByTitleTest, NoMatchGivesNull) {
  ScopedWindow window = HiddenWindow("Request " + tag_ + " LAUNCHMAPXYZ:c1a0|1,2,3");
  TAppGlobals globals;
  EXPECT_EQ(globals.FindWindowByTitle((tag_ + " launchmapxyz:").c_str()), nullptr)
      << "the test is case-sensitive";
  EXPECT_EQ(globals.FindWindowByTitle((tag_ + "  LAUNCHMAPXYZ:").c_str()), nullptr);
  window.reset();
  EXPECT_EQ(globals.FindWindowByTitle(tag_.c_str()), nullptr) << "destroyed window found";
}

// Every title contains the empty text, so only the skipping of windows
// without a title decides which one is found.
TEST_F(FindWindowByTitleTest, WindowsWithoutTitleArePassedOver) {
  ScopedWindow titled = HiddenWindow(tag_);
  ScopedWindow untitled = HiddenWindow("");  // newest, so ahead in the window order
  TAppGlobals globals;
  HWND found = globals.FindWindowByTitle("");
  ASSERT_NE(found, nullptr);
  EXPECT_NE(found, untitled.get());
  EXPECT_GT(GetWindowTextLengthA(found), 0);
}

}  // namespace
