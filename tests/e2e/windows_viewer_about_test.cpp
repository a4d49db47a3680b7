// The queue viewer and the About box of the real gateway, read from outside,
// and what the windows do after a shutdown that a COM client's objects made
// the user call off (settings holder and report queue are gone by then).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/ComClient.h"
#include "support/Gateway.h"
#include "support/Processes.h"
#include "support/Windows.h"
#include "tests/e2e/windows_support.h"
#include "tests/win/launch_game_fixture.h"

namespace {

using namespace windows_e2e;

const char kComServerWarning[] =
    "There are still active COM objects in this application.  One or more clients may have "
    "references to these objects, so manually closing this application may cause those client "
    "application(s) to fail.\r\n\r\nAre you sure you want to close this application?";
constexpr UINT kRunTarvexMessage = 33168;

// One value of a program file's version block (first translation), read with
// version.dll loaded here, so the test program needs no extra import library.
std::string VersionValue(const std::wstring& program, const char* key) {
  HMODULE version = LoadLibraryA("version.dll");
  auto size_of = reinterpret_cast<DWORD(WINAPI*)(LPCSTR, LPDWORD)>(
      GetProcAddress(version, "GetFileVersionInfoSizeA"));
  auto read = reinterpret_cast<BOOL(WINAPI*)(LPCSTR, DWORD, DWORD, LPVOID)>(
      GetProcAddress(version, "GetFileVersionInfoA"));
  auto query = reinterpret_cast<BOOL(WINAPI*)(LPCVOID, LPCSTR, LPVOID*, PUINT)>(
      GetProcAddress(version, "VerQueryValueA"));
  if (size_of == nullptr || read == nullptr || query == nullptr) return std::string();
  const std::string path = e2e::Ansi(program);
  DWORD ignored = 0;
  std::vector<char> block(size_of(path.c_str(), &ignored));
  if (block.empty() || !read(path.c_str(), 0, static_cast<DWORD>(block.size()), block.data())) {
    return std::string();
  }
  WORD* translation = nullptr;
  UINT length = 0;
  if (!query(block.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
             &length)) {
    return std::string();
  }
  char name[128];
  snprintf(name, sizeof(name), "\\StringFileInfo\\%04x%04x\\%s", translation[0], translation[1],
           key);
  char* value = nullptr;
  if (!query(block.data(), name, reinterpret_cast<void**>(&value), &length)) return std::string();
  return value;
}

class WindowsTest : public ::testing::Test {
 protected:
  // Wine starts the desktop process on demand, as a child of whoever needs it
  // first: let that be this test, not the registration run whose output pipe
  // the desktop would inherit and keep open.
  WindowsTest() { GetDesktopWindow(); }
  ~WindowsTest() override {
    if (registered_) gateway_.RunToEnd({L"/UnregServer"});
  }

  // register: the copy becomes the machine's Zarnic server, so the test can
  // send reports to it as game client code does.
  void StartGateway(bool register_server, const std::string& settings = std::string()) {
    if (register_server) {
      ASSERT_TRUE(gateway_.RunToEnd({L"/RegServer"}).finished);
      registered_ = true;
    }
    if (!settings.empty()) e2e::WriteFileBytes(gateway_.SettingsFile(), settings);
    ASSERT_TRUE(gateway_.Start({L"-Embedding"}));
    main_ = gateway_.WaitForMainWindow(e2e::kStartTimeoutMs, pid());
    ASSERT_NE(main_, nullptr);
    ASSERT_TRUE(WaitFor([&] { return Diagnostics() != nullptr; }));
    // The diagnostics window's start-up show opens the queue.
    MessageBoxView count = AskUnsentCount(main_, pid());
    ASSERT_NE(count.window, nullptr) << "the report queue opens";
    ASSERT_TRUE(Answer(count, IDOK));
  }
  DWORD pid() { return gateway_.process().id(); }
  HWND Diagnostics() {
    return e2e::FindTopLevelWindow(pid(), e2e::kDiagnosticsWindowClass,
                                   e2e::kDiagnosticsWindowTitle);
  }
  HWND Panel2() { return ChildAt(main_, "TPanel", 0, 144); }

  // The hidden gesture opens the diagnostics window, its menu the viewer.
  HWND OpenViewer() {
    HWND viewer = OpenQueueViewer(main_, pid());
    EXPECT_NE(viewer, nullptr);
    return viewer;
  }

  e2e::GatewayCopy gateway_{L"gateway windows"};
  HWND main_ = nullptr;
  bool registered_ = false;
};

TEST_F(WindowsTest, TheViewerListsTheQueueAndShowsANewReportWithinASecond) {
  e2e::WriteFileBytes(gateway_.QueueFile(), "POST:already queued\r\n");
  StartGateway(true);
  HWND viewer = OpenViewer();
  ASSERT_NE(viewer, nullptr);
  RECT frame;
  GetWindowRect(viewer, &frame);
  EXPECT_EQ(frame.right - frame.left, 432);
  EXPECT_EQ(frame.bottom - frame.top, 347);
  EXPECT_LE(frame.right, GetSystemMetrics(SM_CXSCREEN)) << "kept on this screen";
  EXPECT_TRUE(GetWindowLongA(viewer, GWL_STYLE) & WS_THICKFRAME) << "sizeable";
  HWND list = ChildAt(viewer, "ListBox", 8, 8);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(BoxInParent(list), (Box{8, 8, 409, 273}));
  EXPECT_TRUE(WaitFor(
      [&] { return ListBoxLines(list) == std::vector<std::string>{"POST:already queued"}; }));

  e2e::ComApartment apartment;
  TComPtr<IZarnic> zarnic;
  ASSERT_EQ(e2e::CreateZarnic(zarnic), S_OK);
  ASSERT_EQ(e2e::Send(zarnic.get(), L"seen in the viewer"), S_OK);
  const DWORD sent = GetTickCount();
  const std::vector<std::string> expected = {"POST:already queued", "POST:seen in the viewer"};
  ASSERT_TRUE(WaitFor([&] { return ListBoxLines(list) == expected; }, 5000));
  const DWORD shown_after = GetTickCount() - sent;
  EXPECT_LE(shown_after, 1600u) << "refreshed once a second";
  zarnic.reset();
  EXPECT_TRUE(Screenshot("queue-viewer"));
}

TEST_F(WindowsTest, TheAboutBoxShowsTheProgramsVersionBlockModally) {
  StartGateway(false);
  PostMessageA(main_, WM_COMMAND, kCommandAbout, 0);
  HWND about = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    about = e2e::FindTopLevelWindow(pid(), "TAboutBox", "About");
    return about != nullptr && IsWindowVisible(about);
  }));
  EXPECT_FALSE(IsWindowEnabled(main_)) << "modal: the main window waits";
  RECT client;
  GetClientRect(about, &client);
  EXPECT_EQ(client.right, 487);
  EXPECT_EQ(client.bottom, 218);
  RECT frame;
  GetWindowRect(about, &frame);
  EXPECT_NEAR((frame.left + frame.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 2);

  HWND panel = ChildAt(about, "TPanel", 8, 8);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(BoxInParent(panel), (Box{8, 8, 473, 169}));
  HWND image = ChildAt(panel, "TImage", 8, 8);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(BoxInParent(image), (Box{8, 8, 65, 57}));
  struct Label {
    int left, top;
    const char* key;
  };
  for (const Label& label : {Label{88, 16, "ProductName"}, Label{88, 40, "FileVersion"},
                             Label{8, 80, "LegalCopyright"}, Label{8, 104, "Comments"}}) {
    SCOPED_TRACE(label.key);
    HWND control = ChildAt(panel, "Static", label.left, label.top);
    ASSERT_NE(control, nullptr);
    const std::string value = VersionValue(gateway_.Program(), label.key);
    EXPECT_FALSE(value.empty());
    EXPECT_EQ(ControlText(control), value);
  }
  EXPECT_EQ(BoxInParent(ChildAt(panel, "Static", 8, 104)), (Box{8, 104, 449, 49}));
  HWND ok = ChildAt(about, "Button", 207, 180);
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(BoxInParent(ok), (Box{207, 180, 75, 25}));
  EXPECT_EQ(ControlText(ok), "OK");

  // The program's picture is drawn, stretched over the image.
  RECT picture;
  GetWindowRect(image, &picture);
  int yellow = 0;
  EXPECT_TRUE(WaitFor([&] {
    yellow = CountPixels(picture, [](COLORREF pixel) {
      return GetRValue(pixel) > 200 && GetGValue(pixel) > 200 && GetBValue(pixel) < 60;
    });
    return yellow > 100;
  })) << yellow << " yellow pixels";
  EXPECT_TRUE(Screenshot("about"));

  PressKey(ok, VK_RETURN);  // OK is the default button
  EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(about); }));
  EXPECT_TRUE(WaitFor([&] { return IsWindowEnabled(main_) != FALSE; }));
}

// A client still holds an object when the playtester exits and then answers
// No to the COM server question: the program goes back to running as before
// the exit, its settings, launch requests and intake working, and a later
// exit asks again.
class WindowsAfterVetoedExitTest : public WindowsTest {
 protected:
  launch_test::GameInstall game_;
};

TEST_F(WindowsAfterVetoedExitTest, WindowsWorkAgainAfterAVetoedExit) {
  StartGateway(true, e2e::ConfiguredSettings());
  ASSERT_TRUE(game_.WaitForStarts(1));
  game_.EndGame();

  e2e::ComApartment apartment;
  TComPtr<IZarnic> zarnic;
  ASSERT_EQ(e2e::CreateZarnic(zarnic), S_OK);
  ASSERT_EQ(e2e::Send(zarnic.get(), L"before the exit"), S_OK);

  e2e::PostClose(main_);
  MessageBoxView question = WaitForMessageBox(pid());
  ASSERT_EQ(question.caption, "Warning!");
  ASSERT_TRUE(Answer(question, IDYES));
  MessageBoxView com_question = WaitForMessageBox(pid());
  ASSERT_EQ(com_question.caption, "COM Server Warning");
  EXPECT_EQ(com_question.text, kComServerWarning);
  EXPECT_EQ(com_question.default_button, IDNO);
  ASSERT_TRUE(Answer(com_question, IDNO));

  // The main window stays, its settings editable again. The count's box
  // shows once the window has handled what followed the answer.
  MessageBoxView count = AskUnsentCount(main_, pid());
  ASSERT_NE(count.window, nullptr) << "the main window answers after the veto";
  ASSERT_TRUE(gateway_.process().Running());
  ASSERT_TRUE(IsWindow(main_));
  HWND panel1 = ChildAt(main_, "TPanel", 0, 0);
  for (HWND edit : {ChildAt(panel1, "Edit", 104, 16), ChildAt(Panel2(), "Edit", 16, 116)}) {
    EXPECT_TRUE(IsWindowEnabled(edit));
  }
  EXPECT_TRUE(IsWindowEnabled(ChildAt(main_, "Button", 400, 312))) << "Ok";
  EXPECT_EQ(ControlText(ChildAt(panel1, "Edit", 104, 16)), "ann") << "the settings as they were";

  // The intake and the queue go on (this library is unreachable, so the
  // reports wait in the queue); count and viewer show them.
  EXPECT_EQ(count.text, "There are 1 playtester reports that need sending.");
  ASSERT_TRUE(Answer(count, IDOK));
  EXPECT_EQ(e2e::Send(zarnic.get(), L"after the exit"), S_OK);
  HWND viewer = OpenViewer();
  ASSERT_NE(viewer, nullptr);
  HWND list = ChildAt(viewer, "ListBox", 8, 8);
  EXPECT_TRUE(WaitFor([&] {
    return ListBoxLines(list) ==
           std::vector<std::string>{"POST:before the exit", "POST:after the exit"};
  }));

  // Launch requests start the game again: a second start's message, then a
  // launch-request window.
  PostMessageA(main_, kRunTarvexMessage, 0, 0);
  ASSERT_TRUE(game_.WaitForStarts(2)) << "the second start's request";
  game_.EndGame();
  ASSERT_TRUE(game_.WaitForEndedGamesReleased());
  e2e::ChildProcess request;
  ASSERT_TRUE(request.Start(e2e::BuiltLaunchMap(), {L"LAUNCHMAPXYZ:c1a0|1,2,3"}));
  EXPECT_TRUE(request.WaitForExit(e2e::kStartTimeoutMs)) << "the poll takes the request";
  ASSERT_TRUE(game_.WaitForStarts(3)) << "the launch request";
  EXPECT_NE(game_.Starts()[2].args.find("c1a0"), std::string::npos) << game_.Starts()[2].args;
  game_.EndGame();
  EXPECT_FALSE(AnyMessageBox(pid()));

  EXPECT_EQ(gateway_.QueueEntries(),
            (std::vector<std::string>{"POST:before the exit", "POST:after the exit"}));

  // Once the client lets go, the exit asked anew goes through without the
  // COM question.
  zarnic.reset();
  e2e::PostClose(main_);
  question = WaitForMessageBox(pid());
  ASSERT_EQ(question.caption, "Warning!");
  ASSERT_TRUE(Answer(question, IDYES));
  DWORD exit_code = 1;
  EXPECT_TRUE(gateway_.process().WaitForExit(e2e::kExitTimeoutMs, &exit_code));
  EXPECT_EQ(exit_code, 0u);
}

}  // namespace
