// TAppGlobals against the real Windows INI service, with the settings file
// the test program's own path gives (win_tests.ini beside win_tests.exe).
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>

#include "core/Exception.h"
#include "settings/Globals.h"

namespace {

std::string ProgramPath() {
  char path[1024] = {};
  GetModuleFileNameA(nullptr, path, sizeof path);
  return path;
}

bool FileExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string ReadKey(const std::string& file, const char* key) {
  char value[2048];
  GetPrivateProfileStringA("Data", key, "<missing>", value, sizeof value, file.c_str());
  return value;
}

class SettingsStoreTest : public testing::Test {
 protected:
  void SetUp() override { DeleteFileA(ini_.c_str()); }
  void TearDown() override { DeleteFileA(ini_.c_str()); }

  const std::string program_ = ProgramPath();
  const std::string ini_ = program_.substr(0, program_.size() - 3) + "ini";
};

TEST_F(SettingsStoreTest, FirstStartUsesDefaultsAndCreatesNoFile) {
  {
    TAppGlobals globals;
    EXPECT_EQ(globals.IniFileName, ini_);
    EXPECT_EQ(globals.QueueFileName, program_.substr(0, program_.size() - 3) + "qfi");
    EXPECT_EQ(globals.Playtester.PlaytesterFirstName, "");
    EXPECT_EQ(globals.Playtester.PlaytesterLastName, "");
    EXPECT_EQ(globals.Playtester.EMailAddress, "");
    EXPECT_EQ(globals.Playtester.CentralLibraryURL, DefaultCentralLibraryURL);
    EXPECT_EQ(globals.UserDataConfigured, 0);
    EXPECT_NE(globals.Launcher, nullptr);
  }
  EXPECT_FALSE(FileExists(ini_));
}

TEST_F(SettingsStoreTest, AnyNonEmptyConfiguredValueMeansConfirmed) {
  const struct {
    const char* line;
    int configured;
  } cases[] = {
      {"UserDataConfigured=true", 1},
      {"UserDataConfigured=false", 1},
      {"UserDataConfigured=0", 1},
      {"UserDataConfigured=", 0},
      {"Other=true", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    WriteBytes(ini_, std::string("[Data]\r\n") + c.line + "\r\n");
    TAppGlobals globals;
    EXPECT_EQ(globals.UserDataConfigured, c.configured);
  }
}

TEST_F(SettingsStoreTest, ReadsEveryKeyAndCutsLongValues) {
  const std::string longName(3000, 'n');
  WriteBytes(ini_,
             "[Other]\r\nPlaytesterFirstName=wrong\r\n[Data]\r\nPlaytesterFirstName=" + longName +
                 "\r\nPlaytesterLastName=doe\r\nEMailAddress=jane@example.org\r\n"
                 "CentralLibraryURL=http://library.test/Playtester1_HLClient_Entry.ASP\r\n");
  TAppGlobals globals;
  EXPECT_EQ(globals.Playtester.PlaytesterFirstName, longName.substr(0, 2047));
  EXPECT_EQ(globals.Playtester.PlaytesterLastName, "doe");
  EXPECT_EQ(globals.Playtester.EMailAddress, "jane@example.org");
  EXPECT_EQ(globals.Playtester.CentralLibraryURL, "http://library.test/Playtester1_HLClient_Entry.ASP");
  EXPECT_EQ(globals.UserDataConfigured, 0);
}

TEST_F(SettingsStoreTest, SaveWritesAllFiveKeysAndTheyComeBack) {
  {
    TAppGlobals globals;
    globals.Playtester.PlaytesterFirstName = "jane";
    globals.Playtester.PlaytesterLastName = "doe";
    globals.Playtester.EMailAddress = "jane@example.org";
    globals.Playtester.CentralLibraryURL = "http://127.0.0.1:9/Playtester1_HLClient_Entry.ASP";
    globals.UserDataConfigured = 1;
    globals.SaveSettings();
  }
  EXPECT_EQ(ReadKey(ini_, "PlaytesterFirstName"), "jane");
  EXPECT_EQ(ReadKey(ini_, "PlaytesterLastName"), "doe");
  EXPECT_EQ(ReadKey(ini_, "EMailAddress"), "jane@example.org");
  EXPECT_EQ(ReadKey(ini_, "CentralLibraryURL"),
            "http://127.0.0.1:9/Playtester1_HLClient_Entry.ASP");
  EXPECT_EQ(ReadKey(ini_, "UserDataConfigured"), "true");
  EXPECT_NE(ReadBytes(ini_).find("[Data]\r\n"), std::string::npos);

  TAppGlobals reread;
  EXPECT_EQ(reread.Playtester.PlaytesterFirstName, "jane");
  EXPECT_EQ(reread.UserDataConfigured, 1);
}

TEST_F(SettingsStoreTest, SaveWhileUnconfirmedLeavesTheFlagAlone) {
  TAppGlobals globals;
  globals.Playtester.PlaytesterFirstName = "jane";
  globals.SaveSettings();
  EXPECT_EQ(ReadKey(ini_, "PlaytesterFirstName"), "jane");
  EXPECT_EQ(ReadKey(ini_, "CentralLibraryURL"), DefaultCentralLibraryURL);
  EXPECT_EQ(ReadKey(ini_, "UserDataConfigured"), "<missing>");
}

TEST_F(SettingsStoreTest, FailedSaveNamesTheSettingsFile) {
  TAppGlobals globals;
  globals.IniFileName = program_.substr(0, program_.rfind('\\')) + "\\no such folder\\x.ini";
  globals.Playtester.PlaytesterFirstName = "jane";
  try {
    globals.SaveSettings();
    FAIL() << "saving into a missing folder succeeded";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message().rfind("(TAppGlobals::SaveSettings) ", 0), 0u) << e.Message();
    EXPECT_NE(e.Message().find(globals.IniFileName), std::string::npos) << e.Message();
  }
  EXPECT_EQ(globals.Playtester.PlaytesterFirstName, "jane");
  EXPECT_FALSE(FileExists(ini_));
}

}  // namespace
