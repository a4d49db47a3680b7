// The shared Win32 helpers of win/system: the program file's path (never cut
// short), the system's error text, ANSI/UTF-16 and UTF-8/UTF-16 conversion.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "core/Exception.h"
#include "win/system/AnsiText.h"
#include "win/system/ProgramFile.h"
#include "win/system/SystemError.h"
#include "win/system/Utf8Text.h"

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
      EXPECT_EQ(Utf16(ProgramFilePath(c.max_length)), expected);
    } else {
      EXPECT_THROW(ProgramFilePathW(c.max_length), Exception);
      EXPECT_THROW(ProgramFilePath(c.max_length), Exception);
    }
  }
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

// Paths in UTF-8 come back from UTF-16 unchanged, whatever their letters:
// the code page's own, others (Polish, Chinese) and beyond 16 bits.
TEST(Utf8TextTest, RoundTripKeepsEveryLetter) {
  const struct {
    const char* name;
    std::string utf8;
    std::wstring utf16;
  } cases[] = {
      {"empty", "", L""},
      {"plain", "C:\\Tools\\Zarnic_PRJ.exe", L"C:\\Tools\\Zarnic_PRJ.exe"},
      {"outside the code page", "\xC5\x81\xC3\xB3\x64\xC5\xBA-\xE6\x9D\x8E\xE5\xA8\x9C",
       L"\u0141\u00F3d\u017A-\u674E\u5A1C"},
      {"a surrogate pair", "\xF0\x9F\x98\x80.qfi", L"\xD83D\xDE00.qfi"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf16(c.utf8), c.utf16);
    EXPECT_EQ(Utf8(c.utf16), c.utf8);
  }
}

// What cannot be converted exactly is refused, never replaced: a replaced
// character would name another file.
TEST(Utf8TextTest, RefusesWhatItCannotConvertExactly) {
  const struct {
    const char* name;
    std::string utf8;
  } invalid_utf8[] = {
      {"an ANSI byte", "M\xFCller"},
      {"a lone continuation byte", "a\x80"},
      {"a sequence cut short", "\xE6\x9D"},
      {"an overlong form", "\xC0\xAF"},
      {"an encoded surrogate", "\xED\xA0\x80"},
  };
  for (const auto& c : invalid_utf8) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(Utf16(c.utf8), Exception);
  }
  const std::wstring lone_surrogates[] = {L"a\xD800", L"\xDC00" L"z", L"\xD800\xD800\xDC00"};
  for (const std::wstring& text : lone_surrogates) {
    EXPECT_THROW(Utf8(text), Exception);
  }
}

}  // namespace
