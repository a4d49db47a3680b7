// The Ok button's field rules: blanks around a value do not count, and only
// the first blank field is reported, in the window's order.
#include <gtest/gtest.h>

#include "settings/core/PlaytesterFields.h"

namespace {

TEST(GuiPlaytesterFieldsTest, TrimRemovesEveryCharacterUpToSpaceAtBothEnds) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"  john ", "john"},
      {"\t\r\njohn\x01\x1f", "john"},
      {"john  smith", "john  smith"},
      {"   ", ""},
      {"", ""},
      {"\xe9t\xe9", "\xe9t\xe9"},  // 8-bit letters are kept, not taken as blanks
      {std::string("a\0", 2), "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(TrimControlChars(c.in), c.out);
  }
}

// Ok keeps the library URL's path and query as typed: the library's web
// server may tell their case apart.
TEST(GuiPlaytesterFieldsTest, LibraryUrlLowersOnlySchemeAndHost) {
  struct Case {
    std::string typed, stored;
  };
  const Case cases[] = {
      {"http://host/Playtester1_HLClient_Entry.ASP", "http://host/Playtester1_HLClient_Entry.ASP"},
      {"HTTP://Library.Example.COM/Entry.ASP?Studio=QT",
       "http://library.example.com/Entry.ASP?Studio=QT"},
      {"  HTTPS://HOST:8443/A/B.asp \t\r\n", "https://host:8443/A/B.asp"},
      {"http://Jo:PassWord@HOST.example/P", "http://Jo:PassWord@host.example/P"},
      {"http://[FE80::1A]:8080/Page", "http://[fe80::1a]:8080/Page"},
      {"http://HOST?Q=A", "http://host?Q=A"},
      {"http://HOST#Top", "http://host#Top"},
      {"http://HOST", "http://host"},
      {"http://HOST/a@B", "http://host/a@B"},
      {"Http://H\xc9ST/\xc9", "http://h\xc9st/\xc9"},  // 8-bit bytes are no ASCII letters
      // No "scheme://": nothing is known to be a host.
      {"Host/Entry.ASP", "Host/Entry.ASP"},
      {"://Host/X", "://Host/X"},
      {"C:\\Path", "C:\\Path"},
      {"  ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(NormaliseLibraryUrl(c.typed), c.stored);
  }
}

TEST(GuiPlaytesterFieldsTest, OnlyTheFirstBlankFieldIsReported) {
  const std::string first = "First Name field is blank, please enter your first name.";
  const std::string last = "Last Name field is blank, please enter your last name.";
  const std::string mail = "EMail Address field is blank, please enter your Email address.";
  const std::string url = "Central Library URL field is blank, please enter a valid URL.";
  // In the window's order: first name, last name, e-mail address, library URL.
  auto fields = [](const char* first_name, const char* last_name, const char* mail_address,
                   const char* library_url) {
    PlaytesterSettings settings;
    settings.PlaytesterFirstName = first_name;
    settings.PlaytesterLastName = last_name;
    settings.EMailAddress = mail_address;
    settings.CentralLibraryURL = library_url;
    return settings;
  };
  struct Case {
    PlaytesterSettings fields;
    std::string message;
  };
  const Case cases[] = {
      {fields("", "", "", ""), first},
      {fields("john", "", "", ""), last},
      {fields("john", "", "j@x", "http://u"), last},
      {fields("john", "smith", "", ""), mail},
      {fields("john", "smith", "j@x", ""), url},
      {fields("john", "smith", "j@x", "http://u"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(FirstBlankFieldMessage(c.fields), c.message);
  }
}

}  // namespace
