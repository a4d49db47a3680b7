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

TEST(RequestUrl, ComposesEscapingOnlyTheTargetsDelimiters) {
  struct Case {
    std::string url, query, composed;
  } cases[] = {
      {"A", "B=1", "A?B=1"},
      {"", "B=1", ""},
      {"http://h/p", "", "http://h/p?"},
      {"http://h/p", "a=1&c=%20 d", "http://h/p?a=1&c=%20 d"},
      // A fragment mark would cut the report short; a second '?' makes the
      // library refuse the request.
      {"http://h/p", "Text=door #42 stuck&After=still here",
       "http://h/p?Text=door %2342 stuck&After=still here"},
      {"http://h/p", "q=why?&a=1??", "http://h/p?q=why%3F&a=1%3F%3F"},
      {"http://h/p", "##", "http://h/p?%23%23"},
      // The report's own separators and escapes stay its own.
      {"http://h/p", "a=%23&b=c=d&&e", "http://h/p?a=%23&b=c=d&&e"},
      {"http://h/p", "+;/:@!$'()*,[]", "http://h/p?+;/:@!$'()*,[]"},
      // The library URL is the playtester's: it stays as given.
      {"http://h/p?x=1#y", "a#b", "http://h/p?x=1#y?a%23b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url + " " + c.query);
    EXPECT_EQ(ComposeRequestUrl(c.url, c.query), c.composed);
  }
}

TEST(RequestUrl, DocumentNameIsAPlainFileInItsFolder) {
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

// Names Windows would open as a device, strip, or resolve outside the folder
// never reach the file system.
TEST(RequestUrl, DocumentNameIsNeverADeviceOrAPath) {
  struct Case {
    std::string segment, name;
  } cases[] = {
      {"nul", "document.htm"},
      {"NUL", "document.htm"},
      {"Con.htm", "document.htm"},
      {"prn.asp.txt", "document.htm"},
      {"aux", "document.htm"},
      {"com1", "document.htm"},
      {"COM9.log", "document.htm"},
      {"lpt1", "document.htm"},
      {"LpT5.htm", "document.htm"},
      {"com\xB9", "document.htm"},
      {"conin$", "document.htm"},
      {"CONOUT$.x", "document.htm"},
      {"con .htm", "document.htm"},
      {"nul.", "document.htm"},
      {"page.", "document.htm"},
      {"page ", "document.htm"},
      {"page.htm...", "document.htm"},
      {"c:page", "document.htm"},
      {"..\\x", "document.htm"},
      {"a\\..\\b", "document.htm"},
      {"a\tb", "document.htm"},
      // Near misses stay plain files.
      {"com10", "com10"},
      {"console.htm", "console.htm"},
      {"nul_.htm", "nul_.htm"},
      {"lpt", "lpt"},
      {"xcon", "xcon"},
      {"a..b", "a..b"},
      {".htaccess", ".htaccess"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.segment);
    EXPECT_EQ(DocumentNameFromUrl("http://h/dir/" + c.segment + "?q=1"), c.name);
  }
  // A path in the URL never climbs out of the folder.
  EXPECT_EQ(DocumentNameFromUrl("http://h/../../x.htm"), "x.htm");
  EXPECT_EQ(DocumentNameFromUrl("http://h/a/.."), "document.htm");
}

// The answer goes into a folder of its own under the program's folder, so no
// library URL can name one of the gateway's files.
TEST(RequestUrl, DocumentFileLivesInAFolderOfItsOwn) {
  struct Case {
    std::string program_folder, url, path;
  } cases[] = {
      {"C:\\Tools\\", "http://h/x/Entry.ASP?a=1", "C:\\Tools\\LastAnswer\\Entry.ASP"},
      {"C:\\Tools\\", "http://h/lib/Zarnic_PRJ.qfi", "C:\\Tools\\LastAnswer\\Zarnic_PRJ.qfi"},
      {"C:\\Tools\\", "http://h/lib/Zarnic_PRJ.ini", "C:\\Tools\\LastAnswer\\Zarnic_PRJ.ini"},
      {"C:\\Tools\\", "http://h/uninstall.exe", "C:\\Tools\\LastAnswer\\uninstall.exe"},
      {"C:\\Tools\\", "http://h/nul", "C:\\Tools\\LastAnswer\\document.htm"},
      {"C:\\Tools", "http://h/p.htm", "C:\\Tools\\LastAnswer\\p.htm"},
      {"/opt/gateway/", "http://h/p.htm", "/opt/gateway/LastAnswer/p.htm"},
      {"", "http://h/p.htm", "LastAnswer\\p.htm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program_folder + " " + c.url);
    EXPECT_EQ(DocumentFilePathIn(c.program_folder, c.url), c.path);
    EXPECT_EQ(
        DocumentFilePathIn(c.program_folder, c.url).rfind(DocumentFolderIn(c.program_folder), 0),
        0u);
  }
}

TEST(RequestUrl, DocumentFileLivesInTheGivenFolder) {
  EXPECT_EQ(DocumentFilePath("C:\\Tools\\", "http://h/x/Entry.ASP?a=1"), "C:\\Tools\\Entry.ASP");
  EXPECT_EQ(DocumentFilePath("C:\\Tools\\", "http://h/nul"), "C:\\Tools\\document.htm");
  EXPECT_EQ(DocumentFilePath("", "http://h/p.htm"), "p.htm");
}

}  // namespace
