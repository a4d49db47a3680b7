// The win/system services on paths that the ANSI code page cannot hold (the
// folder "Łódź-李娜"; the code page here is 1252): each takes its path in
// UTF-8 and reaches the system wide, so it works in that very folder, and no
// folder with '?' or best-fit letters appears beside it. What is stored in
// the files keeps its ANSI bytes.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "about/Versioninformation.h"
#include "support/TempFolder.h"
#include "win/com/ComServerRegistry.h"
#include "win/system/AnsiText.h"
#include "win/system/IniFile.h"
#include "win/system/Registry.h"
#include "win/system/Utf8Text.h"

namespace {

const wchar_t kUnicodeName[] = L"\u0141\u00F3d\u017A-\u674E\u5A1C";

class UnicodePathTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
    ASSERT_EQ(e2e::NamesIn(parent_.path()), std::vector<std::wstring>{kUnicodeName});
  }
  // Nothing but the one folder beside it: no '?' or best-fit twin.
  void TearDown() override {
    EXPECT_EQ(e2e::NamesIn(parent_.path()), std::vector<std::wstring>{kUnicodeName});
  }

  e2e::TempFolder parent_{L"unicode paths"};
  const std::wstring folder_ = parent_.Child(kUnicodeName);
  const std::string folder_utf8_ = Utf8(folder_);
};

TEST_F(UnicodePathTest, IniFileLivesThereAndKeepsItsValuesAsAnsiBytes) {
  const IniFile settings(folder_utf8_ + "\\Zarnic_PRJ.ini");
  EXPECT_EQ(settings.Read("Data", "PlaytesterLastName", "none"), "none") << "no file yet";
  EXPECT_EQ(e2e::NamesIn(folder_), std::vector<std::wstring>{}) << "reading creates nothing";

  // The program's text is ANSI: "Müller" holds the byte 0xFC.
  ASSERT_EQ(settings.Write("Data", "PlaytesterLastName", "M\xFCller"), 0u);
  ASSERT_EQ(settings.Write("Data", "CentralLibraryURL", "http://127.0.0.1/x.asp"), 0u);
  EXPECT_EQ(e2e::NamesIn(folder_), std::vector<std::wstring>{L"Zarnic_PRJ.ini"});
  EXPECT_EQ(
      e2e::ReadFileBytes(folder_ + L"\\Zarnic_PRJ.ini"),
      "[Data]\r\nPlaytesterLastName=M\xFCller\r\nCentralLibraryURL=http://127.0.0.1/x.asp\r\n");
  EXPECT_EQ(settings.Read("Data", "PlaytesterLastName", ""), "M\xFCller");
  EXPECT_EQ(settings.Read("Data", "CentralLibraryURL", ""), "http://127.0.0.1/x.asp");
}

// The game's install path is a path like the others: a folder under a user's
// name comes back with every letter.
TEST_F(UnicodePathTest, RegistryStringKeepsEveryLetterOfAPath) {
  const wchar_t kKey[] = L"Software\\ComGatewayTests\\UnicodePath";
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  const DWORD bytes = static_cast<DWORD>((folder_.size() + 1) * sizeof(wchar_t));
  RegSetValueExW(key, L"InstallPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder_.c_str()),
                 bytes);
  RegCloseKey(key);

  EXPECT_EQ(ReadRegistryString(HKEY_CURRENT_USER, Utf8(kKey), "InstallPath", "", 0), folder_utf8_);
  EXPECT_EQ(ReadRegistryString(HKEY_CURRENT_USER, Utf8(kKey), "Missing", "fallback", 0),
            "fallback");
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\ComGatewayTests");
}

// The About box reads the program file's version block by the program's path.
TEST_F(UnicodePathTest, VersionBlockIsReadFromAProgramThere) {
  const std::wstring built = e2e::BinFolder() + L"\\Zarnic_PRJ.exe";
  const std::wstring copy = folder_ + L"\\Zarnic_PRJ.exe";
  ASSERT_TRUE(CopyFileW(built.c_str(), copy.c_str(), FALSE));
  const TVersionInformation original(Utf8(built));
  ASSERT_NE(original.ProductName, "") << "the built gateway carries a version block";

  const TVersionInformation version(Utf8(copy));
  EXPECT_EQ(version.FileName, Utf8(copy));
  EXPECT_EQ(version.TranslationPath, original.TranslationPath);
  EXPECT_EQ(version.ProductName, original.ProductName);
  EXPECT_EQ(version.FileVersion, original.FileVersion);
  EXPECT_EQ(version.LegalCopyright, original.LegalCopyright);
}

// A registry entry read through the ANSI code page (Wine's type-library
// marshaller reads its entry so) gets a path whose every letter survives it.
TEST_F(UnicodePathTest, AnsiSafePathKeepsWhatTheCodePageHoldsAndShortensTheRest) {
  const std::wstring unicode = folder_ + L"\\Zarnic_PRJ.exe";
  const std::wstring western = parent_.Child(L"M\u00FCller.exe");  // 1252 has the letter
  e2e::WriteFileBytes(unicode, "program");
  e2e::WriteFileBytes(western, "program");
  wchar_t short_form[MAX_PATH] = L"";
  ASSERT_GT(GetShortPathNameW(unicode.c_str(), short_form, MAX_PATH), 0u);

  EXPECT_EQ(AnsiSafePath(western), western);
  EXPECT_EQ(AnsiSafePath(unicode), short_form);
  EXPECT_EQ(Wide(Ansi(AnsiSafePath(unicode))), AnsiSafePath(unicode)) << "survives the code page";
  DeleteFileW(western.c_str());
}

}  // namespace
