// The real gateway started with the registration switches: it writes or
// removes its COM keys (read back with the system's reg.exe, as an admin
// would), shows no window and ends with exit code 0. A copy removes only its
// own registration, so each test's copy unregisters itself.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/ComClient.h"
#include "support/Gateway.h"
#include "support/Windows.h"

namespace {

const wchar_t kClassKey[] = L"HKCR\\CLSID\\{4F9EC1D9-3FB6-11D4-BBB5-000000000000}";
const wchar_t kProgIdKey[] = L"HKCR\\Zarnic_PRJ.Zarnic";
const wchar_t kTypeLibKey[] = L"HKCR\\TypeLib\\{4F9EC1D6-3FB6-11D4-BBB5-000000000000}";

std::wstring ShortForm(const std::wstring& path) {
  wchar_t short_path[MAX_PATH] = {};
  GetShortPathNameW(path.c_str(), short_path, MAX_PATH);
  return short_path;
}

class IntakeRegistrationTest : public ::testing::Test {
 protected:
  // Runs the copy with the switches; every top-level window it opens while
  // it runs is noted.
  struct SwitchRun {
    bool finished = false;
    DWORD exit_code = 0;
    std::set<std::string> window_classes;
    bool any_visible = false;
  };
  static SwitchRun RunWithSwitches(e2e::GatewayCopy& gateway,
                                   const std::vector<std::wstring>& switches) {
    SwitchRun run;
    e2e::ChildProcess process;
    if (!process.Start(gateway.Program(), switches, gateway.Folder())) return run;
    const DWORD start = GetTickCount();
    while (!process.WaitForExit(10, &run.exit_code)) {
      for (HWND window : e2e::TopLevelWindows(process.id())) {
        run.window_classes.insert(e2e::WindowClass(window));
        run.any_visible = run.any_visible || IsWindowVisible(window);
      }
      if (GetTickCount() - start > 30000) return run;
    }
    run.finished = true;
    return run;
  }

  static std::string Query(const std::wstring& key, const wchar_t* value_name) {
    std::string output;
    e2e::RegQuery(key, value_name, &output);
    return output;
  }
};

TEST_F(IntakeRegistrationTest, RegServerWritesTheKeysAndEndsWithoutAWindow) {
  struct Case {
    const char* name;
    std::vector<std::wstring> switches;
  } const cases[] = {
      {"/RegServer", {L"/RegServer"}},
      {"-regserver", {L"-regserver"}},
      {"with UNREGSERVER too: registration wins", {L"/UnregServer", L"/RegServer"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::GatewayCopy gateway(L"intake reg");  // a blank: the short form is registered
    SwitchRun run = RunWithSwitches(gateway, c.switches);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_FALSE(run.any_visible);
    EXPECT_EQ(run.window_classes.count("TfrmConfig"), 0u);
    EXPECT_EQ(run.window_classes.count(e2e::kMessageBoxClass), 0u) << "no message box";

    const std::string server = Query(std::wstring(kClassKey) + L"\\LocalServer32", nullptr);
    EXPECT_NE(server.find(e2e::Ansi(ShortForm(gateway.Program())) + " /Automation"),
              std::string::npos)
        << server;
    EXPECT_NE(Query(std::wstring(kClassKey) + L"\\LocalServer32", L"ThreadingModel").find("Free"),
              std::string::npos);
    EXPECT_NE(Query(std::wstring(kProgIdKey) + L"\\CLSID", nullptr)
                  .find("{4F9EC1D9-3FB6-11D4-BBB5-000000000000}"),
              std::string::npos);
    EXPECT_NE(Query(kClassKey, nullptr).find("Provide HTTP client functionality for Client DLL's."),
              std::string::npos);
    EXPECT_NE(Query(std::wstring(kTypeLibKey) + L"\\1.0", nullptr).find("Zarnic_PRJ Library"),
              std::string::npos);
    gateway.RunToEnd({L"/UnregServer"});
  }
}

TEST_F(IntakeRegistrationTest, UnregServerRemovesTheKeysAndTheTypeLibrary) {
  e2e::GatewayCopy gateway(L"intake reg");
  ASSERT_EQ(gateway.RunToEnd({L"/RegServer"}).exit_code, 0u);
  ASSERT_EQ(e2e::RegQuery(kClassKey, nullptr, nullptr), 0u);

  SwitchRun run = RunWithSwitches(gateway, {L"-UNREGSERVER"});
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_FALSE(run.any_visible);
  EXPECT_NE(e2e::RegQuery(kClassKey, nullptr, nullptr), 0u) << "class key gone";
  EXPECT_NE(e2e::RegQuery(kProgIdKey, nullptr, nullptr), 0u) << "ProgID key gone";
  EXPECT_NE(e2e::RegQuery(kTypeLibKey, nullptr, nullptr), 0u)
      << "the type library naming it is gone";
}

// A portable copy, or another install, unregistering itself: the registered
// copy stays registered.
TEST_F(IntakeRegistrationTest, UnregServerOfAnotherCopyLeavesTheRegistration) {
  e2e::GatewayCopy registered(L"intake reg");
  e2e::GatewayCopy other(L"intake other");
  ASSERT_EQ(registered.RunToEnd({L"/RegServer"}).exit_code, 0u);
  const std::string server = Query(std::wstring(kClassKey) + L"\\LocalServer32", nullptr);

  EXPECT_EQ(other.RunToEnd({L"/UnregServer"}).exit_code, 0u);
  EXPECT_EQ(Query(std::wstring(kClassKey) + L"\\LocalServer32", nullptr), server);
  EXPECT_EQ(e2e::RegQuery(kProgIdKey, nullptr, nullptr), 0u) << "ProgID key kept";
  EXPECT_NE(Query(std::wstring(kTypeLibKey) + L"\\1.0\\409\\win64", nullptr)
                .find(e2e::Ansi(registered.Program())),
            std::string::npos)
      << "the type library still names the registered copy";

  EXPECT_EQ(registered.RunToEnd({L"/UnregServer"}).exit_code, 0u);
  EXPECT_NE(e2e::RegQuery(kClassKey, nullptr, nullptr), 0u);
}

}  // namespace
