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

TEST(GuiPlaytesterFieldsTest, OnlyTheFirstBlankFieldIsReported) {
  const std::string first = "First Name field is blank, please enter your first name.";
  const std::string last = "Last Name field is blank, please enter your last name.";
  const std::string mail = "EMail Address field is blank, please enter your Email address.";
  const std::string url = "Central Library URL field is blank, please enter a valid URL.";
  struct Case {
    TPlaytesterFields fields;
    std::string message;
  };
  const Case cases[] = {
      {{"", "", "", ""}, first},
      {{"john", "", "", ""}, last},
      {{"john", "", "j@x", "http://u"}, last},
      {{"john", "smith", "", ""}, mail},
      {{"john", "smith", "j@x", ""}, url},
      {{"john", "smith", "j@x", "http://u"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(FirstBlankFieldMessage(c.fields), c.message);
  }
}

}  // namespace
