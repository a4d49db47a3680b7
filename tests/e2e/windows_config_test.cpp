// The configuration window of the real gateway, read and driven from outside
// as a playtester meets it: layout, the Ok checks and their message boxes,
// Enter and Esc, the refused close, the exit question, the unsent-report count
// and the hidden gesture that opens the diagnostics window.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/Gateway.h"
#include "support/Processes.h"
#include "support/Windows.h"
#include "tests/e2e/windows_support.h"
#include "tests/win/launch_game_fixture.h"

namespace {

using namespace windows_e2e;

const char kWarningText[] =
    "Do not change this field unless you have been asked to.  \r\n"
    "Putting the wrong URL here will prevent your reports from \r\n"
    "reaching the central report library!";
const char kExitQuestion[] =
    "If you close down the COM Gateway, you will not be able to log reports from Tarvex.  "
    "Continue exiting?";

struct ControlRow {
  const char* name;
  const char* parent;
  const char* window_class;
  Box box;
  std::string text;
  bool enabled;
  bool is_label;  // labels may grow when this system's font draws wider
};

std::vector<ControlRow> ConfigControls() {
  return {
      {"Panel1", "", "TPanel", {0, 0, 513, 137}, "", true, false},
      {"Label1", "Panel1", "Static", {40, 16, 50, 13}, "First Name", true, true},
      {"Label2", "Panel1", "Static", {40, 48, 51, 13}, "Last Name", true, true},
      {"Label3", "Panel1", "Static", {24, 80, 67, 13}, "EMail Address", true, true},
      {"txtFirstName", "Panel1", "Edit", {104, 16, 361, 21}, "", true, false},
      {"txtLastName", "Panel1", "Edit", {104, 48, 361, 21}, "", true, false},
      {"txtEMailAddress", "Panel1", "Edit", {104, 80, 361, 21}, "", true, false},
      {"Panel2", "", "TPanel", {0, 144, 513, 161}, "", true, false},
      {"Bevel1", "Panel2", "TBevel", {16, 16, 449, 65}, "", true, false},
      {"Label4", "Panel2", "Static", {24, 26, 272, 39}, kWarningText, true, true},
      {"Label5", "Panel2", "Static", {16, 96, 88, 13}, "Central library URL", true, true},
      {"txtCentralLibraryURL",
       "Panel2",
       "Edit",
       {16, 116, 449, 21},
       e2e::kUnreachableLibraryUrl,
       true,
       false},
      {"cmdOk", "", "Button", {400, 312, 113, 33}, "Ok", true, false},
      {"cmdCancel", "", "Button", {288, 312, 105, 33}, "Cancel", false, false},
  };
}

class ConfigWindowTest : public ::testing::Test {
 protected:
  // -Embedding: a normal start that leaves the machine's COM registration
  // alone. settings empty: the copy's default file (library URL only).
  void StartGateway(const std::string& settings = std::string()) {
    if (!settings.empty()) e2e::WriteFileBytes(gateway_.SettingsFile(), settings);
    ASSERT_TRUE(gateway_.Start({L"-Embedding"}));
    main_ = gateway_.WaitForMainWindow(e2e::kStartTimeoutMs, pid());
    ASSERT_NE(main_, nullptr);
    controls_[""] = main_;
    for (const ControlRow& row : ConfigControls()) {
      HWND control = ChildAt(controls_[row.parent], row.window_class, row.box.left, row.box.top);
      ASSERT_NE(control, nullptr) << row.name;
      controls_[row.name] = control;
      names_[control] = row.name;
    }
  }
  DWORD pid() { return gateway_.process().id(); }
  HWND control(const char* name) { return controls_.at(name); }
  HWND Diagnostics() {
    return e2e::FindTopLevelWindow(pid(), e2e::kDiagnosticsWindowClass,
                                   e2e::kDiagnosticsWindowTitle);
  }

  void Fill(const std::string& first, const std::string& last, const std::string& mail,
            const std::string& url) {
    SetControlText(control("txtFirstName"), first);
    SetControlText(control("txtLastName"), last);
    SetControlText(control("txtEMailAddress"), mail);
    SetControlText(control("txtCentralLibraryURL"), url);
  }

  std::string Settings() { return e2e::ReadFileBytes(gateway_.SettingsFile()); }

  e2e::GatewayCopy gateway_{L"gateway windows"};
  HWND main_ = nullptr;
  std::map<std::string, HWND> controls_;
  std::map<HWND, std::string> names_;
};

TEST_F(ConfigWindowTest, FirstStartShowsTheWindowAsDesigned) {
  StartGateway();
  EXPECT_EQ(e2e::WindowClass(main_), "TfrmConfig");
  EXPECT_TRUE(IsWindowVisible(main_));
  EXPECT_FALSE(IsIconic(main_)) << "incomplete settings: the window stays open";

  RECT frame;
  GetWindowRect(main_, &frame);
  EXPECT_EQ(frame.left, 24);
  EXPECT_EQ(frame.top, 13);
  RECT client;
  GetClientRect(main_, &client);
  EXPECT_EQ(client.right, 517);
  EXPECT_EQ(client.bottom, 346);
  const LONG style = GetWindowLongA(main_, GWL_STYLE);
  EXPECT_TRUE(style & WS_SYSMENU) << "a close box";
  EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME))
      << "single fixed border, no minimise or maximise box";
  EXPECT_NE(GetMenu(main_), nullptr);

  for (const ControlRow& row : ConfigControls()) {
    SCOPED_TRACE(row.name);
    HWND control = controls_[row.name];
    Box box = BoxInParent(control);
    if (row.is_label) {
      EXPECT_EQ(box.left, row.box.left);
      EXPECT_EQ(box.top, row.box.top);
      EXPECT_GE(box.width, row.box.width);
      EXPECT_GE(box.height, row.box.height);
    } else {
      EXPECT_EQ(box, row.box);
    }
    EXPECT_EQ(ControlText(control), row.text);
    EXPECT_EQ(IsWindowEnabled(control) != FALSE, row.enabled);
    EXPECT_TRUE(IsWindowVisible(control));
  }
  EXPECT_EQ(GetWindowLongA(control("cmdOk"), GWL_STYLE) & 0x0F, BS_DEFPUSHBUTTON)
      << "Ok is the default button";

  // Tab runs through the edits, then Ok; Cancel is disabled.
  std::vector<std::string> order;
  HWND item = GetNextDlgTabItem(main_, nullptr, FALSE);
  for (int i = 0; i < 6 && item != nullptr; ++i) {
    order.push_back(names_.count(item) ? names_[item] : e2e::WindowClass(item));
    item = GetNextDlgTabItem(main_, item, FALSE);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"txtFirstName", "txtLastName", "txtEMailAddress",
                                             "txtCentralLibraryURL", "cmdOk", "txtFirstName"}));

  // The warning text is drawn in red.
  RECT warning;
  GetWindowRect(control("Label4"), &warning);
  warning.right = warning.left + 120;
  int red_pixels = 0;
  EXPECT_TRUE(WaitFor([&] {
    red_pixels = CountPixels(warning, [](COLORREF pixel) {
      return GetRValue(pixel) > 200 && GetGValue(pixel) < 80 && GetBValue(pixel) < 80;
    });
    return red_pixels > 20;
  })) << red_pixels << " red pixels";
  EXPECT_TRUE(Screenshot("configuration"));
}

TEST_F(ConfigWindowTest, OkReportsOnlyTheFirstBlankFieldAndChangesNothing) {
  StartGateway();
  const std::string before = Settings();
  struct Case {
    const char* first;
    const char* last;
    const char* mail;
    const char* url;
    const char* message;
  };
  const Case cases[] = {
      {"", "", "", "", "First Name field is blank, please enter your first name."},
      {"   ", "Lee", "a@b", "http://u", "First Name field is blank, please enter your first name."},
      {"Ann", "", "", "http://u", "Last Name field is blank, please enter your last name."},
      {"Ann", "Lee", " \t", "", "EMail Address field is blank, please enter your Email address."},
      {"Ann", "Lee", "a@b", "  ", "Central Library URL field is blank, please enter a valid URL."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Fill(c.first, c.last, c.mail, c.url);
    PressKey(control("txtFirstName"), VK_RETURN);  // Enter presses Ok
    MessageBoxView box = WaitForMessageBox(pid());
    ASSERT_NE(box.window, nullptr);
    EXPECT_EQ(box.caption, "Error");
    EXPECT_EQ(box.text, c.message);
    EXPECT_EQ(box.buttons, std::vector<int>{IDOK});
    EXPECT_FALSE(box.has_icon);
    EXPECT_EQ(GetWindow(box.window, GW_OWNER), nullptr) << "no owner window";
    ASSERT_TRUE(Answer(box, IDOK));
  }
  EXPECT_EQ(Settings(), before);
  EXPECT_FALSE(IsWindowEnabled(control("cmdCancel")));
  EXPECT_FALSE(IsIconic(main_));
}

TEST_F(ConfigWindowTest, TheCloseBoxAndEscDoNothingWhileTheSettingsAreIncomplete) {
  StartGateway();
  e2e::PostClose(main_);
  PressKey(control("txtFirstName"), VK_ESCAPE);  // Cancel is disabled
  // Posted after both: when its box shows, both have been handled.
  MessageBoxView count = AskUnsentCount(main_, pid());
  ASSERT_NE(count.window, nullptr);
  EXPECT_EQ(MessageBoxes(pid()), std::vector<HWND>{count.window}) << "refused without a message";
  ASSERT_TRUE(Answer(count, IDOK));
  EXPECT_TRUE(gateway_.process().Running());
  EXPECT_TRUE(IsWindowVisible(main_));
  EXPECT_FALSE(IsIconic(main_));
}

// With complete settings every minimise could start the game: give it one.
class ConfigWindowWithGameTest : public ConfigWindowTest {
 protected:
  launch_test::GameInstall game_;
};

TEST_F(ConfigWindowWithGameTest, OkSavesTrimmedLowerCaseValuesThenEscMinimisesAndExitAsks) {
  StartGateway();
  Fill("  John ", "SMITH", "\tJ@Example.COM", "HTTP://127.0.0.1:9/Entry.ASP ");
  PressKey(control("txtLastName"), VK_RETURN);
  ASSERT_TRUE(WaitFor([&] { return IsIconic(main_) != FALSE; })) << "Ok minimises the window";
  EXPECT_TRUE(IsWindowEnabled(control("cmdCancel")));
  const std::string settings = Settings();
  for (const char* line :
       {"PlaytesterFirstName=john\r\n", "PlaytesterLastName=smith\r\n",
        "EMailAddress=j@example.com\r\n", "CentralLibraryURL=http://127.0.0.1:9/Entry.ASP\r\n",
        "UserDataConfigured="}) {
    EXPECT_NE(settings.find(line), std::string::npos) << line << " in\n" << settings;
  }
  EXPECT_EQ(ControlText(control("txtFirstName")), "  John ") << "the edits keep what was typed";
  ASSERT_TRUE(game_.WaitForStarts(1)) << "the first minimise starts the game";

  // Esc presses Cancel now that it is enabled: the window minimises again.
  ShowWindow(main_, SW_RESTORE);
  ASSERT_TRUE(WaitFor([&] { return !IsIconic(main_); }));
  PressKey(control("txtFirstName"), VK_ESCAPE);
  EXPECT_TRUE(WaitFor([&] { return IsIconic(main_) != FALSE; }));
  EXPECT_EQ(Settings(), settings) << "Cancel saves nothing";

  // The close box asks first; No keeps both windows.
  e2e::PostClose(main_);
  MessageBoxView question = WaitForMessageBox(pid());
  ASSERT_NE(question.window, nullptr);
  EXPECT_EQ(question.caption, "Warning!");
  EXPECT_EQ(question.text, kExitQuestion);
  EXPECT_EQ(question.buttons, (std::vector<int>{IDYES, IDNO}));
  EXPECT_EQ(question.default_button, IDNO);
  EXPECT_TRUE(question.has_icon);
  ASSERT_TRUE(Answer(question, IDNO));
  MessageBoxView count = AskUnsentCount(main_, pid());  // shows once No has been handled
  ASSERT_NE(count.window, nullptr) << "the program runs on";
  ASSERT_TRUE(Answer(count, IDOK));
  EXPECT_TRUE(gateway_.process().Running());
  EXPECT_TRUE(IsWindow(main_));
  EXPECT_NE(Diagnostics(), nullptr);

  // Yes ends the program (no COM client holds an object: no second question).
  e2e::PostClose(main_);
  question = WaitForMessageBox(pid());
  ASSERT_EQ(question.caption, "Warning!");
  ASSERT_TRUE(Answer(question, IDYES));
  DWORD exit_code = 1;
  EXPECT_TRUE(gateway_.process().WaitForExit(e2e::kExitTimeoutMs, &exit_code));
  EXPECT_EQ(exit_code, 0u);
}

TEST_F(ConfigWindowWithGameTest, CompleteSettingsMinimiseAtStartUpWithCancelEnabled) {
  StartGateway(e2e::ConfiguredSettings());
  EXPECT_TRUE(WaitFor([&] { return IsIconic(main_) != FALSE; }));
  EXPECT_EQ(e2e::WindowText(main_), e2e::kMainWindowTitle);
  EXPECT_TRUE(IsWindowEnabled(control("cmdCancel")));
  EXPECT_EQ(ControlText(control("txtFirstName")), "ann");
  EXPECT_EQ(ControlText(control("txtEMailAddress")), "ann@example.com");
  EXPECT_TRUE(game_.WaitForStarts(1));
}

TEST_F(ConfigWindowWithGameTest, AStartMinimisedWithoutActivationMinimisesTheApplication) {
  // As a shortcut set to "Run: Minimized" starts it: the application is
  // minimised and the main window not shown, so its first showing (and any
  // launch it makes) waits until the playtester restores the application.
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWMINNOACTIVE;
  PROCESS_INFORMATION process = {};
  std::wstring command = e2e::QuoteArgument(gateway_.Program()) + L" -Embedding";
  ASSERT_TRUE(CreateProcessW(gateway_.Program().c_str(), &command[0], nullptr, nullptr, FALSE, 0,
                             nullptr, gateway_.Folder().c_str(), &startup, &process));
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  HWND application =
      e2e::WaitForTopLevelWindow(process.dwProcessId, "TApplication", "Vostrel", 30000);
  ASSERT_NE(application, nullptr);
  EXPECT_TRUE(WaitFor([&] { return IsIconic(application) != FALSE; }));
  HWND main = e2e::FindTopLevelWindow(process.dwProcessId, "TfrmConfig");
  ASSERT_NE(main, nullptr);
  EXPECT_FALSE(IsWindowVisible(main));
  EXPECT_EQ(e2e::WindowText(main), "LOADING COM GATE...") << "no first showing yet";

  // Restoring the application shows the main window; the game never started
  // (a launch at start-up would have come before the restore was handled).
  PostMessageA(application, WM_SYSCOMMAND, SC_RESTORE, 0);
  ASSERT_EQ(gateway_.WaitForMainWindow(10000, process.dwProcessId), main);
  EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(main) && !IsIconic(main); }));
  EXPECT_FALSE(IsWindowVisible(application));
  EXPECT_TRUE(game_.Starts().empty()) << "no settings yet: no game";
}

// The report service opens the queue with the program, not with a window:
// the count is right from the first moment.
TEST_F(ConfigWindowTest, UnsentReportCountCountsFromTheFirstMoment) {
  e2e::WriteFileBytes(gateway_.QueueFile(), "POST:one\r\nPOST:two\r\nPOST:three\r\n");
  StartGateway();
  MessageBoxView count = AskUnsentCount(main_, pid());
  ASSERT_NE(count.window, nullptr);
  EXPECT_EQ(count.caption, "Statistics");
  EXPECT_EQ(count.text, "There are 3 playtester reports that need sending.");
  EXPECT_EQ(count.buttons, std::vector<int>{IDOK});
  EXPECT_FALSE(count.has_icon);
  ASSERT_TRUE(Answer(count, IDOK));
}

TEST_F(ConfigWindowTest, OnlyCtrlShiftLeftClickOnTheWarningOpensTheDiagnosticsWindow) {
  StartGateway();
  HWND diagnostics = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (diagnostics = Diagnostics()) != nullptr; }));
  // The queue opens in its start-up show, which ends in the hide.
  MessageBoxView count = AskUnsentCount(main_, pid());
  ASSERT_NE(count.window, nullptr);
  ASSERT_TRUE(Answer(count, IDOK));
  ASSERT_FALSE(IsWindowVisible(diagnostics));
  struct Case {
    const char* name;
    UINT message;
    WPARAM keys;
    bool opens;
  };
  const Case cases[] = {
      {"plain click", WM_LBUTTONDOWN, MK_LBUTTON, false},
      {"ctrl click", WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, false},
      {"shift click", WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, false},
      {"ctrl shift right click", WM_RBUTTONDOWN, MK_RBUTTON | MK_CONTROL | MK_SHIFT, false},
      {"ctrl shift left click", WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL | MK_SHIFT, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PostMessageA(control("Label4"), c.message, c.keys, MAKELPARAM(5, 5));
    PostMessageA(control("Label4"), c.message + 1, c.keys & ~(MK_LBUTTON | MK_RBUTTON),
                 MAKELPARAM(5, 5));
    if (c.opens) {
      EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(diagnostics) != FALSE; }, 5000));
      continue;
    }
    // The window shows within the click's handling, which is over when the
    // count posted after it shows its box.
    MessageBoxView after = AskUnsentCount(main_, pid());
    ASSERT_NE(after.window, nullptr);
    ASSERT_TRUE(Answer(after, IDOK));
    EXPECT_FALSE(IsWindowVisible(diagnostics));
  }
  EXPECT_TRUE(IsWindowEnabled(diagnostics));
  RedrawWindow(diagnostics, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);  // painted first
  EXPECT_TRUE(Screenshot("diagnostics"));
}

}  // namespace
