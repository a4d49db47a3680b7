// The shared Win32 helpers of win/system: the program file's path (never cut
// short), the system's error text, ANSI/UTF-16 conversion.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "core/Exception.h"
#include "win/system/AnsiText.h"
#include "win/system/ProgramFile.h"
#include "win/system/SystemError.h"

namespace {

// The path as the system reports it into a buffer big enough for any path.
std::wstring PathFromSystem() {
  std::vector<wchar_t> path(kLongestProgramPath + 1);
  DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  return std::wstring(path.data(), length);
}

TEST(ProgramFileTest, WholePathWhenItFitsAnErrorWhenItDoesNot) {
  const std::wstring expected = PathFromSystem();
  ASSERT_GT(expected.size(), 10u);
  struct Case {
    const char* name;
    size_t max_length;
    bool fits;
  } cases[] = {
      {"the longest path Windows has", kLongestProgramPath, true},
      {"exactly the path's length", expected.size(), true},
      {"one character short", expected.size() - 1, false},
      {"shorter than the first buffer", 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.fits) {
      EXPECT_EQ(ProgramFilePathW(c.max_length), expected);
      EXPECT_EQ(ProgramFilePath(c.max_length), Ansi(expected));
    } else {
      EXPECT_THROW(ProgramFilePathW(c.max_length), Exception);
      EXPECT_THROW(ProgramFilePath(c.max_length), Exception);
    }
  }
}

TEST(ProgramFileTest, AnsiPathIsWhatTheAnsiApiReports) {
  char path[MAX_PATH] = "";
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  ASSERT_LT(length, static_cast<DWORD>(MAX_PATH));
  EXPECT_EQ(ProgramFilePath(), std::string(path, length));
}

TEST(SystemErrorTest, TheSystemsWordsWithoutLineBreakOrFullStop) {
  struct Case {
    DWORD error;
    bool known;
  } cases[] = {{ERROR_FILE_NOT_FOUND, true}, {ERROR_ACCESS_DENIED, true}, {0x20001234, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const std::string text = SystemErrorText(c.error);
    ASSERT_FALSE(text.empty());
    if (!c.known) {
      EXPECT_EQ(text, "error " + std::to_string(c.error));
      continue;
    }
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_NE(text.back(), '.');
    EXPECT_NE(text.back(), ' ');
  }
}

TEST(AnsiTextTest, RoundTripKeepsEveryCharacterTheCodePageHas) {
  const std::string cases[] = {"", "report 1", std::string("with\0nul", 8),
                               "{}|~ !\"#$%&'()*+,-./"};
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    const std::wstring wide = Wide(text);
    EXPECT_EQ(wide.size(), text.size());
    EXPECT_EQ(Ansi(wide), text);
  }
}

}  // namespace
