// A copy of the gateway in a folder whose name the ANSI code page (1252 here)
// cannot hold, "Łódź-李娜" (a user's folder under a Polish or Chinese name):
// it registers itself there, COM starts it for zarnic-send, it reads its
// settings, keeps its queue and the library's last answer beside itself,
// uploads the reports, and unregisters itself. No folder named with '?' or
// best-fit letters appears anywhere beside it. Runs through
// tests/upload/with-library (skips without a library).
#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "support/Gateway.h"
#include "support/Wait.h"
#include "tests/win/launch_game_fixture.h"
#include "upload_library.h"

namespace {

const wchar_t kUnicodeName[] = L"\u0141\u00F3d\u017A-\u674E\u5A1C";
const wchar_t kClassKey[] = L"CLSID\\{4F9EC1D9-3FB6-11D4-BBB5-000000000000}";
const wchar_t kTypeLibKey[] = L"TypeLib\\{4F9EC1D6-3FB6-11D4-BBB5-000000000000}\\1.0";

// A string value of HKEY_CLASSES_ROOT, read wide; empty when missing.
std::wstring ClassesValue(const std::wstring& key) {
  wchar_t value[1024] = L"";
  DWORD size = sizeof(value);
  if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value, &size) !=
      ERROR_SUCCESS) {
    return std::wstring();
  }
  return value;
}

// Everything in folder whose name could be ours after the code page's
// replacement ('?') or best-fit mapping (Ł -> L, ź -> z), and ours itself.
std::vector<std::wstring> LookAlikesIn(const std::wstring& folder) {
  std::vector<std::wstring> found;
  for (const std::wstring& name : e2e::NamesIn(folder)) {
    if (name.find(L'?') != std::wstring::npos || name.find(L"dz-") != std::wstring::npos ||
        name.find(L"d\u017A-") != std::wstring::npos) {
      found.push_back(name);
    }
  }
  return found;
}

TEST(UploadEndToEnd, ACopyInAFolderOutsideTheCodePageRegistersUploadsAndKeepsItsFilesThere) {
  e2e::ReferenceLibrary library;
  if (!library.Available()) GTEST_SKIP() << "runs through tests/upload/with-library";
  launch_test::GameInstall game;  // should anything start the game, it is the stand-in
  wchar_t temp_path[MAX_PATH] = L"";
  GetTempPathW(MAX_PATH, temp_path);
  const std::wstring temp = std::wstring(temp_path).substr(0, wcslen(temp_path) - 1);
  // Earlier runs may have left empty folders of their own.
  std::vector<std::wstring> look_alikes = LookAlikesIn(temp);
  e2e::GatewayCopy gateway(kUnicodeName, library.PageUrl());
  const std::wstring folder = gateway.Folder();
  ASSERT_EQ(folder.rfind(temp + L"\\" + kUnicodeName, 0), 0u);
  look_alikes.push_back(folder.substr(temp.size() + 1));
  std::sort(look_alikes.begin(), look_alikes.end());
  e2e::WriteFileBytes(gateway.SettingsFile(),
                      e2e::PlaytesterSettings(library.PageUrl()) + "UserDataConfigured=1\r\n");

  // Registration names the program by its own path: the server's command
  // line and the type library's path, from which a client's proxy loads it.
  ASSERT_EQ(gateway.RunToEnd({L"/RegServer"}).exit_code, 0u);
  EXPECT_EQ(ClassesValue(std::wstring(kClassKey) + L"\\LocalServer32"),
            gateway.Program() + L" /Automation");
  EXPECT_EQ(ClassesValue(std::wstring(kTypeLibKey) + L"\\409\\win64"), gateway.Program());
  // Wine's marshaller reads its entry through the ANSI code page: the short
  // form names the same file in letters that survive it.
  wchar_t short_form[MAX_PATH] = L"";
  ASSERT_GT(GetShortPathNameW(gateway.Program().c_str(), short_form, MAX_PATH), 0u);
  ASSERT_NE(gateway.Program(), short_form);
  EXPECT_EQ(ClassesValue(std::wstring(kTypeLibKey) + L"\\0\\win64"), short_form);

  // COM starts the copy from its registered path for zarnic-send's first
  // report, and the copy ends with its client; the report waits in the queue
  // file beside the program.
  const std::string marker = "unicode" + std::to_string(GetTickCount());
  const std::vector<std::string> reports = {"vReport=" + marker + "-1&vMap=c1a0",
                                            "vReport=" + marker + "-2&vMap=c1a0"};
  e2e::ProgramRun sent = e2e::RunZarnicSend({e2e::Wide(reports[0])});
  ASSERT_EQ(sent.exit_code, 0u) << sent.output;
  ASSERT_TRUE(
      e2e::WaitUntil([&] { return gateway.RunningProcesses().empty(); }, e2e::kExitTimeoutMs));
  EXPECT_EQ(gateway.QueueEntries(), std::vector<std::string>{"POST:" + reports[0]});

  // The sign-in start reads its settings there (the names the library
  // stores), takes the second report and uploads both, in order.
  ASSERT_TRUE(gateway.Start({L"/Quiet"}));
  // Ready once its (hidden) main window exists: a report sent before would
  // make COM start a second copy.
  ASSERT_NE(gateway.WaitForMainWindow(e2e::kStartTimeoutMs, gateway.process().id()), nullptr);
  sent = e2e::RunZarnicSend({e2e::Wide(reports[1])});
  ASSERT_EQ(sent.exit_code, 0u) << sent.output;
  std::vector<std::string> stored;
  EXPECT_TRUE(e2e::WaitUntil([&] { return (stored = library.ReportsWith(marker)).size() >= 2; },
                             60000, 250));
  EXPECT_EQ(stored,
            (std::vector<std::string>{e2e::StoredLine(reports[0]), e2e::StoredLine(reports[1])}));
  EXPECT_TRUE(e2e::WaitUntil([&] { return gateway.QueueEntries().empty(); }, 20000));
  EXPECT_TRUE(e2e::FileExists(gateway.QueueFile()));
  const std::string answer =
      e2e::ReadFileBytes(folder + L"\\LastAnswer\\Playtester1_HLClient_Entry.ASP");
  EXPECT_NE(answer.find("!true!"), std::string::npos) << "the last answer beside the program";
  EXPECT_TRUE(gateway.StopAll());

  // Unregistration recognises its own entries by that path.
  ASSERT_EQ(gateway.RunToEnd({L"/UnregServer"}).exit_code, 0u);
  EXPECT_EQ(ClassesValue(std::wstring(kClassKey) + L"\\LocalServer32"), L"");
  EXPECT_EQ(ClassesValue(std::wstring(kTypeLibKey) + L"\\0\\win64"), L"");

  std::vector<std::wstring> now = LookAlikesIn(temp);
  std::sort(now.begin(), now.end());
  EXPECT_EQ(now, look_alikes)
      << "no '?' or best-fit folder beside it";
  EXPECT_TRUE(game.Starts().empty());
}

}  // namespace
