// The configuration window in-process, where its menu and its settings holder
// can be looked at directly: the first showing, a failing save that Ok
// retries, the exit question, and the window after it has closed.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "settings/Config.h"
#include "settings/Globals.h"
#include "tests/win/gui_test_support.h"
#include "win/gui/Application.h"

namespace {

std::string ProgramPath() {
  char path[MAX_PATH] = "";
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  return path;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool Greyed(const TfrmConfig& form, UINT position) {
  return (GetMenuState(GetMenu(form.Handle()), position, MF_BYPOSITION) & MF_GRAYED) != 0;
}

class GuiConfigTest : public ::testing::Test {
 protected:
  // The settings file of this test program (win_tests.ini beside it) and the
  // unit's flags belong to each test alone. GameLaunched keeps minimising from
  // starting a game here.
  void SetUp() override {
    Application->Initialize();
    DeleteFileA(ini_.c_str());
    saved_ = {GameLaunched, LaunchFailed, SettingsComplete};
    GameLaunched = 1;
    SettingsComplete = 0;
  }
  void TearDown() override {
    DeleteFileA(ini_.c_str());
    GameLaunched = saved_[0];
    LaunchFailed = saved_[1];
    SettingsComplete = saved_[2];
  }

  void Fill(TfrmConfig& form) {
    form.txtFirstName->SetText("  Jane ");
    form.txtLastName->SetText("DOE");
    form.txtEMailAddress->SetText("Jane@Example.ORG");
    form.txtCentralLibraryURL->SetText(" http://Library/Entry.ASP");
  }

  const std::string program_ = ProgramPath();
  const std::string ini_ = program_.substr(0, program_.size() - 3) + "ini";
  std::vector<int> saved_;
};

TEST_F(GuiConfigTest, TheFirstShowingWithoutSettingsLeavesFileAndCancelDisabled) {
  TfrmConfig form;
  EXPECT_EQ(form.Caption(), "LOADING COM GATE...");
  EXPECT_EQ(form.Globals, nullptr);
  form.Show();
  ASSERT_NE(form.Globals, nullptr);
  TAppGlobals* first_holder = form.Globals;
  EXPECT_EQ(form.FirstShowDone, 1);
  EXPECT_EQ(form.Caption(), "Quorvane Technologies, Inc. - COM Gateway Configuration");
  EXPECT_TRUE(Greyed(form, 0)) << "File";
  EXPECT_FALSE(Greyed(form, 1)) << "Help";
  EXPECT_FALSE(form.cmdCancel->Enabled());
  EXPECT_EQ(SettingsComplete, 0);
  EXPECT_EQ(form.WindowState(), wsNormal);
  EXPECT_TRUE(form.timLaunchHttpTestForm->Enabled());
  EXPECT_TRUE(form.timGotoLink->Enabled());
  EXPECT_EQ(form.txtFirstName->Text(), "");
  EXPECT_EQ(form.txtCentralLibraryURL->Text(), DefaultCentralLibraryURL);

  form.Hide();
  form.Show();
  EXPECT_EQ(form.Globals, first_holder) << "later showings do nothing";
  TCloseAction action = caHide;
  form.FormClose(&form, action);
}

TEST_F(GuiConfigTest, AFailedSaveChangesNothingOnScreenAndOkRetriesIt) {
  TfrmConfig form;
  form.Show();
  Fill(form);
  const std::string good_path = form.Globals->IniFileName;
  form.Globals->IniFileName = program_.substr(0, program_.rfind('\\')) + "\\no such folder\\x.ini";
  EXPECT_THROW(form.cmdOkClick(form.cmdOk), Exception);
  EXPECT_EQ(form.Globals->UserDataConfigured, 1) << "the holder keeps the new values";
  EXPECT_TRUE(Greyed(form, 0));
  EXPECT_FALSE(form.cmdCancel->Enabled());
  EXPECT_EQ(form.WindowState(), wsNormal);
  EXPECT_EQ(SettingsComplete, 0);

  form.Globals->IniFileName = good_path;
  form.cmdOkClick(form.cmdOk);
  EXPECT_FALSE(Greyed(form, 0));
  EXPECT_TRUE(form.cmdCancel->Enabled());
  EXPECT_EQ(form.WindowState(), wsMinimized);
  EXPECT_EQ(SettingsComplete, 1);
  const std::string saved = ReadAll(ini_);
  for (const char* line :
       {"PlaytesterFirstName=jane\r\n", "PlaytesterLastName=doe\r\n",
        "EMailAddress=jane@example.org\r\n", "CentralLibraryURL=http://library/Entry.ASP\r\n"}) {
    EXPECT_NE(saved.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(form.txtFirstName->Text(), "  Jane ") << "the edits keep what was typed";
  TCloseAction action = caHide;
  form.FormClose(&form, action);
}

TEST_F(GuiConfigTest, TheCloseQueryAsksOnlyOnceTheSettingsAreComplete) {
  struct Case {
    const char* name;
    int complete;
    int answer;
    bool asked;
    bool can_close;
  };
  const Case cases[] = {
      {"incomplete", 0, IDYES, false, false},
      {"complete, No", 1, IDNO, true, false},
      {"complete, Yes", 1, IDYES, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TfrmConfig form;
    SettingsComplete = c.complete;
    guitest::BoxAnswerer answerer(c.answer);
    bool can_close = !c.can_close;
    form.FormCloseQuery(&form, can_close);
    EXPECT_EQ(can_close, c.can_close);
    EXPECT_EQ(form.ExitConfirmed, c.can_close ? 1 : 0);
    ASSERT_EQ(answerer.Count(), c.asked ? 1u : 0u);
    if (!c.asked) continue;
    guitest::SeenBox box = answerer.Seen()[0];
    EXPECT_EQ(box.caption, "Warning!");
    EXPECT_EQ(box.text,
              "If you close down the COM Gateway, you will not be able to log reports from "
              "Tarvex.  Continue exiting?");
    EXPECT_EQ(box.buttons, (std::vector<int>{IDYES, IDNO}));
    EXPECT_EQ(box.icon, LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_EXCLAMATION)));
    EXPECT_EQ(box.owner, nullptr);
  }
}

TEST_F(GuiConfigTest, AfterClosingNothingReachesTheReleasedHolder) {
  TfrmConfig form;
  form.Show();
  TCloseAction action = caHide;
  form.FormClose(&form, action);
  EXPECT_EQ(form.Globals, nullptr);
  EXPECT_FALSE(form.timGotoLink->Enabled());
  EXPECT_FALSE(form.timLaunchHttpTestForm->Enabled()) << "nor may the diagnostics window start";
  EXPECT_FALSE(form.cmdOk->Enabled());
  EXPECT_FALSE(form.txtFirstName->Enabled());

  // Should a vetoed shutdown leave the window open, its handlers stay harmless.
  Fill(form);
  form.cmdOkClick(form.cmdOk);
  EXPECT_FALSE(std::ifstream(ini_).good()) << "nothing to save into";
  guitest::BoxAnswerer answerer(IDOK);
  form.mnuUnsentMessagesCountClick(form.mnuUnsentMessagesCount);
  ASSERT_EQ(answerer.Count(), 1u);
  EXPECT_EQ(answerer.Seen()[0].caption, "Statistics");
  EXPECT_EQ(answerer.Seen()[0].text,
            "The report queue is not open, so the unsent playtester reports cannot be counted "
            "now.");
  EXPECT_FALSE(answerer.Seen()[0].has_icon);
}

// A shutdown vetoed after the window closed: the window takes up what the
// close let go of (the settings holder, the edits, Ok, the timers), the exit
// is to be confirmed anew, and Ok saves again. A veto without a close changes
// nothing.
TEST_F(GuiConfigTest, AVetoedExitGivesTheWindowItsSettingsAndTimersBack) {
  TfrmConfig form;
  form.ExitVetoed();
  EXPECT_EQ(form.Globals, nullptr) << "never closed: nothing to take up";
  form.Show();
  const bool diagnostics_pending = form.timLaunchHttpTestForm->Enabled();
  form.ExitConfirmed = 1;
  TCloseAction action = caHide;
  form.FormClose(&form, action);
  ASSERT_EQ(form.Globals, nullptr);

  form.ExitVetoed();
  ASSERT_NE(form.Globals, nullptr);
  EXPECT_EQ(form.ExitConfirmed, 0);
  EXPECT_TRUE(form.timGotoLink->Enabled());
  EXPECT_EQ(form.timLaunchHttpTestForm->Enabled(), diagnostics_pending);
  EXPECT_TRUE(form.cmdOk->Enabled());
  EXPECT_TRUE(form.txtFirstName->Enabled());
  EXPECT_TRUE(form.txtCentralLibraryURL->Enabled());
  Fill(form);
  form.cmdOkClick(form.cmdOk);
  EXPECT_TRUE(std::ifstream(ini_).good()) << "Ok saves again";
  EXPECT_EQ(form.Globals->Playtester.PlaytesterFirstName, "jane");
  form.FormClose(&form, action);
}

}  // namespace
