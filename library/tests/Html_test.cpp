// The pages' HTML writer: text is escaped unless raw markup is asked for by name.
#include "render/Html.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace reportlib {
namespace {

// A value from a request or the store is a std::string: it cannot become
// markup without Text() or Html::Raw().
static_assert(!std::is_convertible_v<std::string, Html>);
static_assert(!std::is_constructible_v<Html, std::string>);
static_assert(!std::is_convertible_v<std::string_view, Html>);
static_assert(!std::is_convertible_v<Html, std::string>);

TEST(HtmlTest, TextIsEscaped) {
  struct Case {
    const char* text;
    const char* escaped;
  } cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"a&b=c", "a&amp;b=c"},
      {"&amp;", "&amp;amp;"},
      {"\"q\" 'a'", "&quot;q&quot; &#39;a&#39;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Text(c.text).str(), c.escaped);
    EXPECT_EQ(Text(std::string(c.text)).str(), c.escaped);
  }
}

TEST(HtmlTest, MarkupLiteralsNumbersAndRawJoinAsWritten) {
  const std::string value = "<b>";
  const Html html =
      "<p title=\"" + Text(value) + "\">" + Number(-42) + " " + Html::Raw("<i>x</i>") + "</p>";
  EXPECT_EQ(html.str(), "<p title=\"&lt;b&gt;\">-42 <i>x</i></p>");
  Html appended;
  EXPECT_TRUE(appended.empty());
  appended += Text("a&b");
  appended += "<br>";
  EXPECT_EQ(appended.str(), "a&amp;b<br>");
}

TEST(HtmlTest, PagesNavLinksEscaped) {
  const auto link = [](int64_t page) { return "/?a=1&page=" + std::to_string(page); };
  EXPECT_EQ(PagesNav(2, 3, link).str(),
            "<nav class=\"pages\"><a href=\"/?a=1&amp;page=1\">newer</a> page 2 of 3 "
            "<a href=\"/?a=1&amp;page=3\">older</a></nav>\n");
  EXPECT_EQ(PagesNav(1, 1, link).str(), "<nav class=\"pages\">page 1 of 1</nav>\n");
}

}  // namespace
}  // namespace reportlib
