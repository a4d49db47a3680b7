// The composed request URL and the name of the file that receives the body.
#include <gtest/gtest.h>

#include <string>

#include "upload/core/RequestUrl.h"

namespace {

TEST(RequestUrl, CompositionLimitIs10239Characters) {
  const std::string url = "http://h/p";
  struct Case {
    size_t url_plus_query;
    bool too_long;
  } cases[] = {{10237, false}, {10238, false}, {10239, true}, {10240, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url_plus_query);
    const std::string query(c.url_plus_query - url.size(), 'q');
    EXPECT_EQ(RequestUrlTooLong(url, query), c.too_long);
    if (!c.too_long) {
      EXPECT_LE(ComposeRequestUrl(url, query).size(), 10239u);
    }
  }
}

TEST(RequestUrl, ComposesWithoutEncoding) {
  struct Case {
    std::string url, query, composed;
  } cases[] = {
      {"A", "B=1", "A?B=1"},
      {"", "B=1", ""},
      {"http://h/p", "", "http://h/p?"},
      {"http://h/p", "a=1?b&c=%20 d", "http://h/p?a=1?b&c=%20 d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url + " " + c.query);
    EXPECT_EQ(ComposeRequestUrl(c.url, c.query), c.composed);
  }
}

TEST(RequestUrl, DocumentNameIsAPlainFileInTheCurrentDirectory) {
  struct Case {
    std::string url, name;
  } cases[] = {
      {"http://127.0.0.1:8080/Playtester1_HLClient_Entry.ASP?VerifyRecord=x",
       "Playtester1_HLClient_Entry.ASP"},
      {"http://h/dir/page.asp?a=b/c.htm", "page.asp"},
      {"http://h/dir/sub/", "sub"},
      {"http://h/", "document.htm"},
      {"http://h", "document.htm"},
      {"http://h:8080?x=1/y", "document.htm"},
      {"", "document.htm"},
      {"http://h/a\\b", "document.htm"},
      {"http://h/c:x", "document.htm"},
      {"http://h/..", "document.htm"},
      {"http://h/a*b", "document.htm"},
      {"http://user:pw@h/x.htm", "x.htm"},
      {"http://h/x.htm#top", "x.htm"},
      {"h/page", "page"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(DocumentNameFromUrl(c.url), c.name);
  }
}

}  // namespace
