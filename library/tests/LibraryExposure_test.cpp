// What the real program lets out to a browser and a spreadsheet: the headers
// of its private answers, the CSV export of cells that a spreadsheet would
// take for formulas, and days that the calendar does not have.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <fstream>

#include "TestSupport.h"

namespace reportlib {
namespace {

using testing::LibraryProcess;
using testing::RawGet;

using testing::kPage;

std::string StoreTarget(int n, const std::string& last, const std::string& first,
                        const std::string& email, const std::string& report) {
  char guid[64];
  std::snprintf(guid, sizeof guid, "{%08d-2222-3333-4444-555555555555}", n);
  return std::string(kPage) + "?" + testing::StoreQueryText(guid, last, first, email, report);
}

// The CSV's lines (CR LF) with its quoted cells left as they are.
std::vector<std::string> CsvLines(const std::string& csv) {
  std::vector<std::string> lines;
  size_t start = 0, end;
  while ((end = csv.find("\r\n", start)) != std::string::npos) {
    lines.push_back(csv.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

class LibraryExposureTest : public ::testing::Test {
 protected:
  void SetUp() override { signal(SIGPIPE, SIG_IGN); }
  testing::TempDir dir_;
  const std::string db_ = dir_.File("library.db");
};

void ExpectPrivateHeaders(const httplib::Headers& headers, bool https) {
  const auto value = [&](const char* name) {
    const auto found = headers.find(name);
    return found == headers.end() ? std::string("(none)") : found->second;
  };
  EXPECT_EQ(value("Cache-Control"), "no-store");
  EXPECT_EQ(value("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(value("Referrer-Policy"), "no-referrer");
  EXPECT_EQ(value("X-Frame-Options"), "DENY");
  const std::string policy = value("Content-Security-Policy");
  for (const char* rule : {"default-src 'none'", "script-src 'self'", "style-src 'self'",
                           "frame-ancestors 'none'", "base-uri 'none'", "form-action 'self'"}) {
    EXPECT_NE(policy.find(rule), std::string::npos) << rule << " in " << policy;
  }
  EXPECT_EQ(policy.find("unsafe"), std::string::npos) << policy;
  EXPECT_EQ(value("Strict-Transport-Security"), https ? "max-age=31536000" : "(none)");
}

TEST_F(LibraryExposureTest, PrivateAnswersAreNotCachedFramedSniffedOrReferred) {
  LibraryProcess library({"--db", db_});
  ASSERT_EQ(RawGet(library.port(), StoreTarget(1, "Doe", "Jane", "j@x", "vMap=c1a0&vX=1&vY=2&vZ=3"))
                .status,
            200);
  httplib::Client client("127.0.0.1", library.port());
  for (const char* target :
       {"/", "/_report?id=1", "/_play?id=1", "/_reports", "/_stats", "/_export.csv",
        "/_export.jsonl", "/_library.css", "/_library.js", "/no-such-path", "/?to=2024-04-31"}) {
    SCOPED_TRACE(target);
    const auto answer = client.Get(target);
    ASSERT_TRUE(answer);
    ExpectPrivateHeaders(answer->headers, false);
  }
  // The pages hold no script of their own: the CSP allows none.
  for (const char* target : {"/", "/_report?id=1", "/_play?id=1"}) {
    SCOPED_TRACE(target);
    const std::string page = client.Get(target)->body;
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_EQ(page.find("onclick"), std::string::npos);
    EXPECT_EQ(page.find("style=\""), std::string::npos);
  }
  // The gateway's page is the gateways' own and stays as it was.
  const auto page = client.Get(std::string(kPage) + "?VerifyRecord=x");
  ASSERT_TRUE(page);
  EXPECT_FALSE(page->has_header("Content-Security-Policy"));
}

TEST_F(LibraryExposureTest, RefusalsCarryTheHeadersAndHttpsAsksForHttpsOnly) {
  testing::MakeTestCertificates(dir_.File(""));
  std::ofstream(dir_.File("users")).close();  // nobody may read yet
  LibraryProcess library({"--db", db_, "--users", dir_.File("users"), "--tls-cert",
                          dir_.File("server.pem"), "--tls-key", dir_.File("server.key")});
  httplib::SSLClient client("127.0.0.1", library.port());
  client.set_ca_cert_path(dir_.File("ca.pem").c_str());
  const auto refused = client.Get("/");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);
  ExpectPrivateHeaders(refused->headers, true);
}

// A playtester's names, address and fields reach the tester lead's
// spreadsheet as text: nothing there starts a formula, while numbers stay numbers.
TEST_F(LibraryExposureTest, CsvCellsNeverStartAFormula) {
  LibraryProcess library({"--db", db_});
  struct Case {
    const char* sent;  // as the gateway sends it (percent-encoded where it must be)
    const char* cell;  // the CSV cell
  } cases[] = {
      {"=cmd|'%20/C%20calc'!A0", "'=cmd|' /C calc'!A0"},
      {"=HYPERLINK(%22http://x%22)", "\"'=HYPERLINK(\"\"http://x\"\")\""},
      {"%2B1%2B2", "'+1+2"},
      {"-2%2B3", "'-2+3"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"%09=1", "'\t=1"},
      {"-12.5", "-12.5"},
      {"%2B7", "+7"},
      {"-1.5e-3", "-1.5e-3"},
      {"42", "42"},
      {"a=b", "a=b"},
  };
  int n = 0;
  for (const Case& c : cases) {
    ++n;
    // The same text as last name, first name, e-mail address and field value.
    ASSERT_EQ(RawGet(library.port(),
                     StoreTarget(n, c.sent, c.sent, c.sent, std::string("vValue=") + c.sent))
                  .status,
              200)
        << c.sent;
  }
  // A field name that would start a formula is a header cell like any other.
  ASSERT_EQ(RawGet(library.port(), StoreTarget(++n, "L", "F", "e", "%3D1%2B1=x")).status, 200);

  httplib::Client client("127.0.0.1", library.port());
  const auto csv = client.Get("/_export.csv");
  ASSERT_TRUE(csv);
  ASSERT_TRUE(testing::IsValidUtf8(csv->body));
  const std::vector<std::string> lines = CsvLines(csv->body);
  ASSERT_EQ(lines.size(), 1u + n);
  EXPECT_EQ(lines[0], "\xEF\xBB\xBFsequence,guid,received,last_name,first_name,email,'=1+1,vValue");
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string cell = cases[i].cell;
    SCOPED_TRACE(cases[i].sent);
    const std::string& line = lines[i + 1];
    const std::string expected_tail = cell + "," + cell + "," + cell + ",," + cell;
    ASSERT_GE(line.size(), expected_tail.size());
    EXPECT_EQ(line.substr(line.size() - expected_tail.size()), expected_tail) << line;
    EXPECT_EQ(line.rfind(std::to_string(i + 1) + ",{", 0), 0u) << line;
  }
}

TEST_F(LibraryExposureTest, ImpossibleDaysAreRefusedWithTheReason) {
  LibraryProcess library({"--db", db_});
  struct Case {
    const char* query;
    const char* why;
  } cases[] = {
      {"to=2024-04-31", "to=2024-04-31 is not a day: April 2024 has 30 days"},
      {"from=2023-02-29", "from=2023-02-29 is not a day: February 2023 has 28 days"},
      {"from=2024-13-01", "from=2024-13-01: there is no month 13"},
      {"to=2024-4-1", "to=2024-4-1 is not a day written YYYY-MM-DD"},
      {"from=2024-05-02&to=2024-05-01", "from=2024-05-02 is after to=2024-05-01"},
  };
  for (const Case& c : cases) {
    for (const std::string path : {"/", "/_reports", "/_export.csv", "/_export.jsonl"}) {
      SCOPED_TRACE(path + "?" + c.query);
      const auto answer = RawGet(library.port(), path + "?" + c.query);
      EXPECT_EQ(answer.status, 400);
      EXPECT_EQ(answer.body, std::string("bad parameters: ") + c.why + "\n");
    }
  }
  // A leap day, and a range of one day, are days.
  for (const char* query : {"to=2024-02-29", "from=2024-05-01&to=2024-05-01"}) {
    SCOPED_TRACE(query);
    EXPECT_EQ(RawGet(library.port(), std::string("/_reports?") + query).status, 200);
  }
}

}  // namespace
}  // namespace reportlib
