// Names in every language: gateways on Windows PCs of each ANSI code page
// send the playtester's names and address in that code page and say which in
// "X-Ansi-Code-Page". Over loopback with the real server: each name is
// listed as typed, found by `who=` typed in UTF-8, exported as typed, and
// not found by another name of the same length.
#include <gtest/gtest.h>
#include <httplib.h>
#include <iconv.h>
#include <signal.h>

#include <memory>

#include "store/sqlite/SqliteReportStore.h"
#include "http/LibraryServer.h"
#include "store/ReportFilter.h"
#include "TestSupport.h"

namespace reportlib {
namespace {

using testing::kPage;

// UTF-8 text in a Windows code page, as the gateway's PC holds it.
std::string InCodePage(const std::string& utf8, int code_page) {
  iconv_t to = iconv_open(("CP" + std::to_string(code_page)).c_str(), "UTF-8");
  EXPECT_NE(to, reinterpret_cast<iconv_t>(-1)) << code_page;
  std::string out(utf8.size() * 4, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t in_left = utf8.size();
  char* written = out.data();
  size_t room = out.size();
  EXPECT_NE(iconv(to, &in, &in_left, &written, &room), static_cast<size_t>(-1)) << utf8;
  iconv_close(to);
  out.resize(written - out.data());
  return out;
}

struct Name {
  const char* language;
  int code_page;
  const char* first;
  const char* last;
  const char* other;  // another name of the same length, in the same script
};

const Name kNames[] = {
    {"Polish", 1250, "\xC5\x81ukasz", "Wi\xC5\x9Bniewski", "Wi\xC5\x9Bniewsky"},
    {"Czech", 1250, "Ji\xC5\x99\xC3\xAD", "Dvo\xC5\x99\xC3\xA1k", "Dvo\xC5\x99\xC3\xA1\xC4\x8D"},
    {"Russian", 1251, "\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0", "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2\xD0\xB0",
     "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2\xD0\xBE"},
    {"Greek", 1253, "\xCE\x93\xCE\xB9\xCF\x8E\xCF\x81\xCE\xB3\xCE\xBF\xCF\x82",
     "\xCE\xA0\xCE\xB1\xCF\x80\xCE\xAC\xCF\x82", "\xCE\xA0\xCE\xB1\xCF\x80\xCE\xAD\xCF\x82"},
    {"Turkish", 1254, "Ay\xC5\x9F" "e", "Y\xC4\xB1lmaz", "Yilmaz"},
    {"Chinese", 936, "\xE5\xA8\x9C", "\xE6\x9D\x8E", "\xE7\x8E\x8B"},
    {"Japanese", 932, "\xE8\x8A\xB1\xE5\xAD\x90", "\xE5\xB1\xB1\xE7\x94\xB0",
     "\xE5\xB1\xB1\xE6\x9D\x91"},
    {"Korean", 949, "\xEB\xAF\xBC\xEC\xA4\x80", "\xEA\xB9\x80", "\xEB\xB0\x95"},
    {"Thai", 874, "\xE0\xB8\xAA\xE0\xB8\xA1\xE0\xB8\x8A\xE0\xB8\xB2\xE0\xB8\xA2",
     "\xE0\xB9\x83\xE0\xB8\x88\xE0\xB8\x94\xE0\xB8\xB5", "\xE0\xB9\x83\xE0\xB8\x88\xE0\xB8\x94\xE0\xB8\xB2"},
    {"Traditional Chinese", 950, "\xE5\xBF\x97\xE6\x98\x8E", "\xE9\x99\xB3", "\xE6\x9E\x97"},
    {"Western", 1252, "Kai", "M\xC3\xBCller", "M\xC3\xB6ller"},
};

class LibraryNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    store_ = std::make_unique<SqliteReportStore>(dir_.File("library.db"));
    server_ =
        std::make_unique<LibraryServer>("127.0.0.1", 0, RouteContext{kPage, store_.get(), &stats_});
    port_ = server_->Start();
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
  }

  // The store request as the gateway sends it: HTTP/1.0, the names in the
  // PC's code page, unencoded, and the header naming that code page (none
  // when `code_page` is 0).
  void Send(int index, const std::string& last, const std::string& first,
            const std::string& email, int code_page) {
    char guid[40];
    std::snprintf(guid, sizeof guid, "{%08X-0000-4000-8000-000000000000}", index);
    const std::string target =
        std::string(kPage) + "?" +
        testing::StoreQueryText(guid, last, first, email, "vMap=c1a0&vNote=n" + std::to_string(index));
    std::string request = "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n";
    if (code_page != 0) request += "X-Ansi-Code-Page: " + std::to_string(code_page) + "\r\n";
    const testing::RawAnswer answer = testing::RawSend(port_, request + "\r\n");
    ASSERT_EQ(answer.status, 200) << answer.raw;
    ASSERT_NE(answer.body.find("!true!"), std::string::npos);
  }

  std::string Body(const std::string& target) {
    const auto answer = client_->Get(target.c_str());
    EXPECT_TRUE(answer);
    EXPECT_EQ(answer->status, 200) << target;
    return answer->body;
  }

  int64_t Matching(const std::string& who) {
    const std::string json = Body("/?format=json&who=" + QueryEncode(who));
    return std::stoll(json.substr(json.find("\"count\":") + 8));
  }

  testing::TempDir dir_;
  LibraryStats stats_;
  std::unique_ptr<ReportStore> store_;
  std::unique_ptr<LibraryServer> server_;
  std::unique_ptr<httplib::Client> client_;
  int port_ = 0;
};

using testing::Has;

TEST_F(LibraryNamesTest, EachCodePageIsListedFoundAndExportedAsTyped) {
  int index = 0;
  for (const Name& name : kNames) {
    ++index;
    Send(index, InCodePage(name.last, name.code_page), InCodePage(name.first, name.code_page),
         InCodePage(std::string(name.first) + "@studio.example", name.code_page), name.code_page);
  }
  const std::string page = Body("/");
  const std::string csv = Body("/_export.csv");
  for (const Name& name : kNames) {
    SCOPED_TRACE(name.language);
    const std::string shown = std::string(name.first) + " " + name.last;
    EXPECT_TRUE(Has(page, shown));
    EXPECT_TRUE(Has(csv, std::string(name.last) + "," + name.first + "," + name.first +
                             "@studio.example"));
    // Two playtesters share a code page, none shares a name.
    EXPECT_EQ(Matching(name.last), 1);
    EXPECT_EQ(Matching(name.first), 1);
    EXPECT_EQ(Matching(shown), 1);
    EXPECT_EQ(Matching(name.other), 0) << name.other;
    EXPECT_TRUE(Has(Body("/_export.csv?who=" + QueryEncode(name.last)), name.last));
    const std::string found = Body("/_export.jsonl?text=" + QueryEncode(name.first));
    EXPECT_TRUE(Has(found, "\"first_name\":\"" + std::string(name.first) + "\""));
  }
}

TEST_F(LibraryNamesTest, AGatewayWithoutTheHeaderIsReadInTheLibrarysCodePage) {
  // The library's own code page (1252 here) for a gateway that names none;
  // UTF-8 stays UTF-8.
  Send(1, "M\xFCller", "Kai", "k@x", 0);
  Send(2, "M\xC3\xB6ller", "Eva", "e@x", 0);
  EXPECT_EQ(Matching("M\xC3\xBCller"), 1);
  EXPECT_EQ(Matching("M\xC3\xB6ller"), 1);
  EXPECT_EQ(Matching("ller"), 2);
}

TEST_F(LibraryNamesTest, ABytesTheCodePageLacksIsShownAndNeverMatched) {
  // 0x81 is not a character of Windows-1252; in 932 it is the first byte of
  // two, and the name ends before the second.
  Send(1, "A\x81" "b", "Kai", "k@x", 1252);
  Send(2, "C\x81", "Ann", "a@x", 932);
  const std::string page = Body("/");
  EXPECT_TRUE(Has(page, "Kai A\xEF\xBF\xBD" "b"));
  EXPECT_TRUE(Has(page, "Ann C\xEF\xBF\xBD"));
  EXPECT_EQ(Matching("\xEF\xBF\xBD"), 0);
  EXPECT_EQ(Matching("A\xEF\xBF\xBD" "b"), 0);
  EXPECT_EQ(Matching("Ab"), 0);
  EXPECT_TRUE(Has(Body("/?format=json&text=%EF%BF%BD"), "{\"count\":0,"));
  // The received bytes are kept as they came.
  std::vector<StoredReport> all = store_->All();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].fields.last_name, "A\x81" "b");
  EXPECT_EQ(all[0].code_page, 1252);
  EXPECT_EQ(all[1].code_page, 932);
}

}  // namespace
}  // namespace reportlib
