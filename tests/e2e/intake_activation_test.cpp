// Report intake through COM against the real gateway: a client's activation
// starts the registered program with " /Automation", which takes the very
// call that started it, shows no window and starts no game; reports land in
// the queue file in call order, and the program ends when its last client
// lets go. Error information does not cross processes under Wine; the result
// DISP_E_EXCEPTION does, and is checked here.
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "support/ComClient.h"
#include "support/Gateway.h"
#include "support/Windows.h"
#include "tests/win/launch_game_fixture.h"

namespace {

using Entries = std::vector<std::string>;

class IntakeActivationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registered from a folder with a blank, as many installs are.
    ASSERT_EQ(gateway_.RunToEnd({L"/RegServer"}).exit_code, 0u);
  }
  void TearDown() override {
    first_.reset();
    second_.reset();
    gateway_.StopAll();
  }

  // The one process COM started for the class.
  DWORD ServerProcess() {
    std::vector<DWORD> running = gateway_.RunningProcesses();
    EXPECT_EQ(running.size(), 1u);
    return running.empty() ? 0 : running.front();
  }

  // Releases the clients' objects; an AUTOMATION server then ends by itself.
  void ReleaseAllAndExpectServerToEnd(DWORD server) {
    first_.reset();
    second_.reset();
    DWORD exit_code = 1;
    EXPECT_TRUE(e2e::WaitForProcessExit(server, 15000, &exit_code))
        << "the last release ends an automation server";
    EXPECT_EQ(exit_code, 0u);
  }

  e2e::GatewayCopy gateway_{L"intake com"};
  e2e::ComApartment com_;
  TComPtr<IZarnic> first_;
  TComPtr<IZarnic> second_;
};

// A game client calls once, without retrying, on a PC where the gateway is
// not running: the copy COM starts takes that call. The playtester did not
// start it (the game calling it runs already): no window, no second game.
TEST_F(IntakeActivationTest, TheCallThatStartsTheServerIsTakenAndNoGameStarts) {
  launch_test::GameInstall game;
  e2e::WriteFileBytes(gateway_.SettingsFile(), e2e::ConfiguredSettings());
  DWORD activation_ms = 0;
  ASSERT_EQ(e2e::CreateZarnic(first_, &activation_ms), S_OK);
  const DWORD server = ServerProcess();
  ASSERT_NE(server, 0u);
  const std::wstring command_line = e2e::ProcessCommandLine(server);
  EXPECT_NE(command_line.find(L" /Automation"), std::wstring::npos) << e2e::Ansi(command_line);
  std::cout << "[ info ] COM started: " << e2e::Ansi(command_line) << "\n";

  EXPECT_EQ(e2e::Send(first_.get(), L"the only call"), S_OK);
  EXPECT_EQ(gateway_.QueueEntries(), Entries{"POST:the only call"});
  // The call ran inside the copy's message loop, after anything its start
  // would have shown or launched.
  HWND main_window = e2e::FindTopLevelWindow(server, e2e::kMainWindowClass, e2e::kMainWindowTitle);
  ASSERT_NE(main_window, nullptr) << "a start by the playtester can find this copy";
  EXPECT_FALSE(IsWindowVisible(main_window));
  EXPECT_TRUE(game.Starts().empty()) << "no game started";

  ReleaseAllAndExpectServerToEnd(server);
  std::cout << "[ measured ] first activation (program start under Wine): " << activation_ms
            << " ms\n";
}

// Until the playtester confirmed the settings, a copy started by COM asks for
// them like any start: the main window shows.
TEST_F(IntakeActivationTest, WithoutConfirmedSettingsTheComStartShowsTheMainWindow) {
  ASSERT_EQ(e2e::CreateZarnic(first_), S_OK);
  const DWORD server = ServerProcess();
  EXPECT_EQ(e2e::Send(first_.get(), L"first"), S_OK);
  HWND main_window = gateway_.WaitForMainWindow(e2e::kStartTimeoutMs, server);
  ASSERT_NE(main_window, nullptr);
  EXPECT_TRUE(IsWindowVisible(main_window));
  ReleaseAllAndExpectServerToEnd(server);
}

TEST_F(IntakeActivationTest, ReportsOfSeveralClientsLandInCallOrder) {
  ASSERT_EQ(e2e::CreateZarnic(first_), S_OK);
  const DWORD server = ServerProcess();
  ASSERT_EQ(e2e::Send(first_.get(), L"A1"), S_OK);
  DWORD second_activation_ms = 0;
  ASSERT_EQ(e2e::CreateZarnic(second_, &second_activation_ms), S_OK);
  EXPECT_EQ(gateway_.RunningProcesses().size(), 1u) << "the running server serves both";

  EXPECT_EQ(e2e::Send(second_.get(), L"B1"), S_OK);
  const e2e::ProgramRun tool = e2e::RunZarnicSend({L"C1", L"C2"});
  EXPECT_EQ(tool.exit_code, 0u) << tool.output;
  EXPECT_EQ(e2e::Send(first_.get(), L"A2"), S_OK);
  EXPECT_EQ(e2e::Send(second_.get(), L"B2"), S_OK);
  const e2e::ProgramRun piped = e2e::RunZarnicSend({}, "D1\r\nD2\n");
  EXPECT_EQ(piped.exit_code, 0u) << piped.output;

  const Entries expected = {"POST:A1", "POST:B1", "POST:C1", "POST:C2",
                            "POST:A2", "POST:B2", "POST:D1", "POST:D2"};
  EXPECT_EQ(gateway_.QueueEntries(), expected);

  // What one call costs once the server runs (a measurement, not a limit).
  const int calls = 200;
  const DWORD start = GetTickCount();
  for (int i = 0; i < calls; ++i) e2e::Send(first_.get(), L"timing");
  const DWORD elapsed = GetTickCount() - start;
  std::cout << "[ measured ] activation with the server running: " << second_activation_ms
            << " ms; SendString1 across processes: " << static_cast<double>(elapsed) / calls
            << " ms per call (" << calls << " calls, queue of up to " << expected.size() + calls
            << " entries)\n";

  ReleaseAllAndExpectServerToEnd(server);
}

TEST_F(IntakeActivationTest, ReportTextsArriveAsTheServerCutsAndConvertsThem) {
  ASSERT_EQ(e2e::CreateZarnic(first_), S_OK);
  const DWORD server = ServerProcess();
  ASSERT_EQ(e2e::Send(first_.get(), L"first"), S_OK);
  struct Case {
    const char* name;
    bool null_text;
    std::wstring text;
    std::string entry;
  } const cases[] = {
      {"NUL inside", false, std::wstring(L"ab\0cd", 5), "POST:ab"},
      {"empty", false, L"", "POST:"},
      {"null BSTR", true, L"", "POST:"},
      {"code-page character", false, L"caf\u00e9", "POST:caf\xe9"},
      {"line break, kept one line", false, L"one\r\ntwo", "POST:one%0D%0Atwo"},
  };
  Entries expected = {"POST:first"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.null_text ? e2e::SendNull(first_.get()) : e2e::Send(first_.get(), c.text), S_OK);
    expected.push_back(c.entry);
  }
  EXPECT_EQ(gateway_.QueueEntries(), expected);
  ReleaseAllAndExpectServerToEnd(server);
}

// zarnic-send needs no --wait any more: the copy COM starts takes the report
// at once. The switch still works for scripts that pass it.
TEST_F(IntakeActivationTest, ZarnicSendDeliversToTheServerItStarts) {
  for (const std::vector<std::wstring>& arguments :
       {std::vector<std::wstring>{L"at once"}, {L"--wait", L"20", L"patient"}}) {
    const e2e::ProgramRun run = e2e::RunZarnicSend(arguments);
    EXPECT_EQ(run.exit_code, 0u) << run.output;
    for (DWORD server : gateway_.RunningProcesses()) {
      EXPECT_TRUE(e2e::WaitForProcessExit(server, 15000)) << "ends with its only client";
    }
  }
  EXPECT_EQ(gateway_.QueueEntries(), (Entries{"POST:at once", "POST:patient"}));
}

// A report that could never go into one request is refused at once, and a
// refusal means nothing was queued: the client may safely send again.
TEST_F(IntakeActivationTest, ReportTooLongForAnyRequestIsRefusedAndQueuesNothing) {
  ASSERT_EQ(e2e::CreateZarnic(first_), S_OK);
  const DWORD server = ServerProcess();
  ASSERT_EQ(e2e::Send(first_.get(), L"first"), S_OK);
  EXPECT_EQ(e2e::Send(first_.get(), std::wstring(10240, L'r')), DISP_E_EXCEPTION);
  EXPECT_EQ(e2e::Send(first_.get(), L"second"), S_OK);
  EXPECT_EQ(gateway_.QueueEntries(), (Entries{"POST:first", "POST:second"}));
  ReleaseAllAndExpectServerToEnd(server);
}

TEST_F(IntakeActivationTest, ZarnicSendChecksItsWaitValue) {
  for (const wchar_t* wait : {L"abc", L"-1", L"601", L"1e9", L"inf", L"5s"}) {
    SCOPED_TRACE(e2e::Ansi(wait));
    const e2e::ProgramRun run = e2e::RunZarnicSend({L"--wait", wait, L"report"});
    EXPECT_EQ(run.exit_code, 3u) << run.output;
    EXPECT_NE(run.output.find("usage"), std::string::npos) << run.output;
  }
  EXPECT_TRUE(gateway_.RunningProcesses().empty()) << "a usage error starts no gateway";
  EXPECT_TRUE(gateway_.QueueEntries().empty());
}

}  // namespace
