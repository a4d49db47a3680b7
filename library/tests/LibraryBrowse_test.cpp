// What a tester lead's browser asks the real server for, over loopback with a
// real SQLite file: filtered pages and listings, the streamed exports, a
// report's page, the launch page and the stylesheet.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>

#include "store/sqlite/SqliteReportStore.h"
#include "http/LibraryServer.h"
#include "TestSupport.h"

namespace reportlib {
namespace {

using testing::kPage;

using testing::Lines;

class LibraryBrowseTest : public ::testing::Test {
 protected:
  // `count` reports written straight into the file, as a library from before
  // the field table left them, then the library opened on it: report N names
  // map c1a0 when N is even, c2a0 otherwise, and a place for every third;
  // every fifth comes from a playtester whose ANSI name is "M\xFCller".
  void Start(int count) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    const std::string sql =
        "CREATE TABLE reports (sequence INTEGER PRIMARY KEY AUTOINCREMENT,"
        " guid TEXT NOT NULL UNIQUE, last_name TEXT NOT NULL, first_name TEXT NOT NULL,"
        " email TEXT NOT NULL, report TEXT NOT NULL, received_at TEXT NOT NULL"
        " DEFAULT (strftime('%Y-%m-%d %H:%M:%f', 'now')));"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(count) +
        ") INSERT INTO reports (guid, last_name, first_name, email, report, received_at)"
        " SELECT printf('{%08d-0000-0000-0000-000000000000}', i),"
        " CASE WHEN i % 5 = 0 THEN CAST(X'4DFC6C6C6572' AS TEXT) ELSE 'Doe' END, 'Jane',"
        " 'jane@example.org',"
        " 'vMap=' || CASE WHEN i % 2 = 0 THEN 'c1a0' ELSE 'c2a0' END || '&n=' || i ||"
        " CASE WHEN i % 3 = 0 THEN '&vX=1&vY=2.5&vZ=-3' ELSE '&vNote=a,%22b%22' END,"
        " printf('2026-03-%02d 12:00:00.000', 1 + i % 3) FROM n WHERE i <= " +
        std::to_string(count) + ";";
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << error;
    sqlite3_close(db);
    store_ = std::make_unique<SqliteReportStore>(path_);
    server_ =
        std::make_unique<LibraryServer>("127.0.0.1", 0, RouteContext{kPage, store_.get(), &stats_});
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->Start());
  }

  httplib::Result Get(const std::string& target) { return client_->Get(target.c_str()); }

  void SetUp() override { signal(SIGPIPE, SIG_IGN); }

  testing::TempDir dir_;
  const std::string path_ = dir_.File("library.db");
  LibraryStats stats_;
  std::unique_ptr<ReportStore> store_;
  std::unique_ptr<LibraryServer> server_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(LibraryBrowseTest, ThePageAndTheListingsFindTheSameReports) {
  Start(30);
  struct Case {
    const char* query;
    size_t matching;
  } cases[] = {
      {"", 30},
      {"field=vMap&value=c1a0", 15},
      {"field=vMap&match=has&value=C1", 15},
      // The stored name is the gateway's ANSI text; a search is typed in UTF-8.
      {"who=m%C3%BCll", 6},
      {"text=M%C3%BCller", 6},
      {"who=ller", 6},
      {"text=n%3D7", 1},
      {"from=2026-03-02&to=2026-03-02", 10},
      {"field=vMap&value=c1a0&from=2026-03-02", 10},
      {"field=vMap&value=c1a0&who=ller&from=2026-03-02&to=2026-03-02", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const auto page = Get(std::string("/?") + c.query);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("<span id=\"matching\">" + std::to_string(c.matching) + "</span>"),
              std::string::npos);
    EXPECT_NE(page->body.find("id=\"chart-days\""), std::string::npos);
    EXPECT_NE(page->body.find("id=\"chart-values\""), std::string::npos);
    EXPECT_EQ(Lines(Get(std::string("/_reports?") + c.query)->body), c.matching);
    // The JSON says the same, and that its chart counted every match.
    const std::string json = Get(std::string("/?format=json&") + c.query)->body;
    const std::string matching = std::to_string(c.matching);
    EXPECT_EQ(json.rfind("{\"count\":" + matching + ",", 0), 0u) << json.substr(0, 80);
    EXPECT_NE(json.find("\"counted\":" + matching + ",\"newest_only\":false}"), std::string::npos);
  }
  // The per-value chart counts the field named in the URL.
  EXPECT_NE(Get("/?chart=vX")->body.find("<title>1: 10</title>"), std::string::npos);
  EXPECT_NE(Get("/")->body.find("<title>c1a0: 15</title>"), std::string::npos);

  for (const char* bad : {"/?from=2026-13-01", "/?to=yesterday", "/?match=maybe&field=vMap",
                          "/?value=c1a0", "/?who=a&who=b", "/_reports?from=2026-3-1",
                          "/_export.csv?to=x", "/?field=vMap&value=c1a0&page=2"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Get(bad)->status, 400);
  }
}

TEST_F(LibraryBrowseTest, ExportsStreamTheWholeFilteredSetOldestFirst) {
  Start(1203);  // more than two batches of the stream
  const auto csv = Get("/_export.csv?field=vMap&value=c1a0");
  ASSERT_TRUE(csv);
  EXPECT_EQ(csv->status, 200);
  EXPECT_EQ(csv->get_header_value("Transfer-Encoding"), "chunked");
  EXPECT_EQ(csv->get_header_value("Content-Type"), "text/csv; charset=utf-8");
  EXPECT_EQ(csv->get_header_value("Content-Disposition"), "attachment; filename=\"reports.csv\"");
  EXPECT_EQ(Lines(csv->body), 1u + 601u);
  EXPECT_EQ(csv->body.rfind("\xEF\xBB\xBFsequence,guid,received,last_name,first_name,email,"
                            "n,vMap,vNote,vX,vY,vZ\r\n"
                            "2,{00000002-0000-0000-0000-000000000000},2026-03-03T12:00:00.000Z,"
                            "Doe,Jane,jane@example.org,2,c1a0,\"a,\"\"b\"\"\",,,\r\n",
                            0),
            0u)
      << csv->body.substr(0, 300);
  // The gateway's ANSI last name arrives as UTF-8.
  EXPECT_NE(csv->body.find("{00000010-0000-0000-0000-000000000000},2026-03-02T12:00:00.000Z,"
                           "M\xC3\xBCller,"),
            std::string::npos);
  EXPECT_NE(csv->body.find(",1202,c1a0,\"a,\"\"b\"\"\",,,\r\n"), std::string::npos);

  const auto jsonl = Get("/_export.jsonl");
  ASSERT_TRUE(jsonl);
  EXPECT_EQ(jsonl->get_header_value("Transfer-Encoding"), "chunked");
  EXPECT_EQ(Lines(jsonl->body), 1203u);
  EXPECT_EQ(jsonl->body.rfind("{\"sequence\":1,\"guid\":\"{00000001-", 0), 0u);
  EXPECT_NE(jsonl->body.find("\"fields\":{\"vMap\":\"c2a0\",\"n\":\"1203\",\"vX\":\"1\","
                             "\"vY\":\"2.5\",\"vZ\":\"-3\"}"),
            std::string::npos);

  // An empty set is a header alone.
  EXPECT_EQ(Get("/_export.csv?who=nobody")->body,
            "\xEF\xBB\xBFsequence,guid,received,last_name,first_name,email\r\n");
  EXPECT_EQ(Get("/_export.jsonl?who=nobody")->body, "");
}

TEST_F(LibraryBrowseTest, ASearchPastItsTimeLimitIsAnsweredSo) {
  Start(1203);
  store_->SetSearchLimit(std::chrono::milliseconds(0));
  // Text of two characters is looked for report by report, not in the index.
  for (const char* target : {"/?text=zq", "/_reports?text=zq"}) {
    SCOPED_TRACE(target);
    const auto answer = Get(target);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 503);
    EXPECT_EQ(answer->body,
              "the search took too long and was stopped: narrow it (a field and value, fewer "
              "days) and try again\n");
  }
  // The gateways' page does not search: it stores and verifies as ever.
  EXPECT_NE(Get(std::string(kPage) + "?VerifyRecord=%7B00000001-0000-0000-0000-000000000000%7D")
                ->body.find("!true!"),
            std::string::npos);
}

TEST_F(LibraryBrowseTest, AReportsPageItsLaunchPageAndTheStylesheet) {
  Start(4);
  const auto detail = Get("/_report?id=3&field=vMap&value=c2a0");
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->status, 200);
  EXPECT_NE(detail->body.find("<tr><th>vX</th><td>1</td></tr>"), std::string::npos);
  EXPECT_NE(detail->body.find("href=\"/?field=vMap&amp;match=is&amp;value=c2a0\""), std::string::npos);
  EXPECT_NE(detail->body.find("href=\"/_play?id=3\""), std::string::npos);

  const auto play = Get("/_play?id=3");
  EXPECT_EQ(play->status, 200);
  EXPECT_NE(play->body.find("<title>LAUNCHMAPXYZ:c2a0|1,2.5,-3</title>"), std::string::npos);
  EXPECT_EQ(Get("/_play?id=2")->status, 404);  // no place in the game
  for (const char* target : {"/_report?id=5", "/_play?id=5"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(Get(target)->status, 404);
  }
  for (const char* target : {"/_report", "/_report?id=x", "/_play?id=0", "/_report?id=-1"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(Get(target)->status, 400);
  }
  const auto css = Get("/_library.css");
  EXPECT_EQ(css->status, 200);
  EXPECT_EQ(css->get_header_value("Content-Type"), "text/css; charset=utf-8");
  EXPECT_EQ(css->body.find("url("), std::string::npos);  // nothing from elsewhere
  // "Play here" opens a window of its own (window.open with window features), never a tab.
  const auto script = Get("/_library.js");
  EXPECT_EQ(script->status, 200);
  EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_NE(script->body.find("window.open(link.href, '_blank', 'popup=yes,"), std::string::npos);
}

TEST_F(LibraryBrowseTest, PlayHereFollowsTheStudiosFieldNames) {
  Start(0);
  server_.reset();
  RouteContext context{kPage, store_.get(), &stats_};
  ASSERT_TRUE(ReadLaunchFields("level,px,py,pz", context.launch));
  server_ = std::make_unique<LibraryServer>("127.0.0.1", 0, context);
  client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->Start());
  store_->Store({"{G1}", "D", "J", "e", "level=c3a1&px=1&py=2&pz=3"});
  store_->Store({"{G2}", "D", "J", "e", "vMap=c1a0&vX=1&vY=2&vZ=3"});
  const std::string page = Get("/")->body;
  EXPECT_NE(page.find("/_play?id=1"), std::string::npos);
  EXPECT_EQ(page.find("/_play?id=2"), std::string::npos);
  EXPECT_NE(page.find("Reports per level"), std::string::npos);
  EXPECT_NE(Get("/_play?id=1")->body.find("<title>LAUNCHMAPXYZ:c3a1|1,2,3</title>"),
            std::string::npos);
}

}  // namespace
}  // namespace reportlib
