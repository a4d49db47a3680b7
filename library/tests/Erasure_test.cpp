// Erasing reports over loopback with a real SQLite file: by playtester, by
// report and by group, after which every view of the library agrees (the
// pages, their counts and charts, the listings, the exports, the map, the
// groups, the search indexes in the file itself); the confirmation and its
// form with and without the token (the Origin rule: ChangingForms_test);
// nobody erases without a users file; keeping reports for a number of days.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <regex>

#include "store/sqlite/SqliteReportStore.h"
#include "routes/EraseRoutes.h"
#include "http/LibraryServer.h"
#include "access/PasswordHash.h"
#include "store/Retention.h"
#include "TestSupport.h"

namespace reportlib {
namespace {

using testing::kPage;

using testing::Lines;

// Takes the first number under that name anywhere in the text, so a "count" for the whole answer
// is found only if it comes before the counts nested in it. Returns -1 when the name is missing or
// its value does not start with a digit, which no real count can equal.
int64_t JsonNumber(const std::string& json, const std::string& name) {
  const std::regex pattern("\"" + name + "\":(\\d+)");
  std::smatch match;
  return std::regex_search(json, match, pattern) ? std::stoll(match[1]) : -1;
}

// Reads through a connection of its own, so it sees what is really in the file and not what the
// store reports. Returns -1 when the query yields no row or cannot be prepared, so a broken query
// cannot pass for a count of 0. The checks are EXPECT because ASSERT cannot be used in a function
// that returns a value.
int64_t SqlNumber(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db) << ": " << sql;
  int64_t value = -1;
  if (sqlite3_step(statement) == SQLITE_ROW) value = sqlite3_column_int64(statement, 0);
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return value;
}

// Changes the file behind the store's back, for states that the store's own calls would not
// produce, such as old dates. Only the tables named in the SQL change, so a caller must update
// every copy of a value it wants to agree.
void SqlExecute(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
      << (error ? error : "") << ": " << sql;
  // SQLite allocates the message, so it has to be released with sqlite3_free. After a success the
  // pointer is null and the call does nothing.
  sqlite3_free(error);
  sqlite3_close(db);
}

// Eight hex digits of n make each report's id distinct. With its terminator the text takes 39 of
// the 40 bytes.
std::string Guid(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-0000-4000-8000-000000000000}", n);
  return text;
}

// The playtesters: Ann's reports each hold a note and a build nobody else sends.
struct Playtester {
  const char* last;
  const char* first;
  const char* email;
};
// The name "ann" occurs in none of the other two testers' names or addresses, so a search for it
// finds her reports alone. The domain is shared by all three and finds everybody's.
constexpr Playtester kAnn{"Smith", "Ann", "ann@studio.example"};
constexpr Playtester kBob{"Jones", "Bob", "bob@studio.example"};
constexpr Playtester kCat{"Lee", "Cat", "cat@studio.example"};

// Each test calls Start first: until then the store, the server and the client are null, and Body
// and Post would have nothing to use. The tests then work through HTTP, and go to store_ or to the
// file directly where they need a second opinion.
class ErasureTest : public ::testing::Test {
 protected:
  void SetUp() override { signal(SIGPIPE, SIG_IGN); }

  // 360 reports: every third of each playtester on c2a0, the rest on c1a0;
  // "lead" signed in from a users file, or no users file at all.
  void Start(bool with_users = true) {
    if (with_users) {
      // The stream is a temporary and closes at the end of this statement, so the file is complete
      // before AccessGate opens it.
      std::ofstream(dir_.File("users")) << "lead:" << HashPassword("pw", 1000) << "\n";
      gate_ = std::make_unique<AccessGate>(dir_.File("users"));
    }
    store_ = std::make_unique<SqliteReportStore>(path_);
    int n = 0;
    // Each round stores one report for each of the three, so in a fresh file Ann has sequences 1,
    // 4, 7 and so on, Bob 2, 5, 8 and Cat 3, 6, 9. Rounds 0, 3, 6 and so on go to c2a0: 40 rounds
    // make 120 reports there and leave 240 on c1a0. The numbers expected in the tests rest on this
    // layout.
    for (int i = 0; i < 120; ++i) {
      for (const Playtester& who : {kAnn, kBob, kCat}) {
        ++n;
        const bool ann = std::string(who.email) == kAnn.email;
        // Ann's note and build carry the round's number, so erasing her must also remove values
        // that no other report uses. Bob and Cat share theirs, which must survive.
        std::string report = std::string("vMap=") + (i % 3 == 0 ? "c2a0" : "c1a0") +
                             "&vX=" + std::to_string(i * 8) + "&vY=" + std::to_string(n % 50) +
                             "&vZ=-" + std::to_string(i % 7) + "&vNote=" +
                             (ann ? "ann%20only%20note%20" + std::to_string(i) : "door%20stuck") +
                             "&vBuild=" + (ann ? "annbuild" + std::to_string(i) : "1.2");
        store_->Store({Guid(n), who.last, who.first, who.email, report});
      }
    }
    // Two days, so that the charts of days have something to agree on.
    SqlExecute(path_, "UPDATE reports SET received_at = '2026-03-01 10:00:00.000'"
                      " WHERE sequence % 2 = 0");
    // The day is stored again in report_days and report_fields. All three tables are changed by
    // the same rule, even sequences, or a filter by date and the chart of days would disagree
    // before anything was erased.
    SqlExecute(path_, "UPDATE report_days SET day = '2026-03-01' WHERE sequence % 2 = 0");
    SqlExecute(path_, "UPDATE report_fields SET day = '2026-03-01' WHERE sequence % 2 = 0");
    RouteContext context{kPage, store_.get(), &stats_};
    context.access = gate_.get();
    // Without a users file the server gets neither a gate nor a token maker, which is the state
    // WithoutAUsersFileNobodyErases looks at.
    context.forms = gate_ ? &forms_ : nullptr;
    server_ = std::make_unique<LibraryServer>("127.0.0.1", 0, context);
    port_ = server_->Start();
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
    if (gate_) client_->set_basic_auth("lead", "pw");
  }

  // Returns an empty text when no answer came, after marking the test as failed, so that the
  // caller's searches simply find nothing instead of reading a null result.
  std::string Body(const std::string& target) {
    const auto answer = client_->Get(target.c_str());
    EXPECT_TRUE(answer) << target;
    if (!answer) return std::string();
    EXPECT_EQ(answer->status, 200) << target << ": " << answer->body;
    return answer->body;
  }

  std::string Origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // An empty origin or fetch_site leaves its header out altogether, which is a different case from
  // sending it empty. The body must bring its own token.
  httplib::Result Post(const std::string& body, const std::string& origin,
                       const std::string& fetch_site = std::string()) {
    httplib::Headers headers;
    if (!origin.empty()) headers.emplace("Origin", origin);
    if (!fetch_site.empty()) headers.emplace("Sec-Fetch-Site", fetch_site);
    return client_->Post("/_erase", headers, body, "application/x-www-form-urlencoded");
  }

  // The token the confirmation page's form carries.
  std::string FormTokenOf(const std::string& confirmation) {
    // A token is exactly 64 lower-case hex digits here. If the page has no such field the test is
    // marked as failed and the empty text returned.
    std::smatch match;
    const std::regex pattern("name=\"token\" value=\"([0-9a-f]{64})\"");
    EXPECT_TRUE(std::regex_search(confirmation, match, pattern)) << confirmation;
    return match.size() > 1 ? match[1].str() : std::string();
  }

  // Every view of one filter counts the same reports; returns that count.
  int64_t AgreeingCount(const std::string& query) {
    SCOPED_TRACE(query);
    const std::string first = Body("/?format=json&" + query);
    const int64_t count = JsonNumber(first, "count");
    int64_t rows = 0;
    // Pages hold 50 reports. A count of 120 asks for pages 1, 2 and 3, since 100 is below 120 and
    // 150 is not. Page 1 is asked for even when the count is 0, to see that it lists nothing.
    for (int64_t page = 1; page == 1 || (page - 1) * 50 < count; ++page) {
      const std::string json = Body("/?format=json&page=" + std::to_string(page) + "&" + query);
      const std::regex report("\"sequence\":");
      rows += std::distance(std::sregex_iterator(json.begin(), json.end(), report),
                            std::sregex_iterator());
    }
    EXPECT_EQ(rows, count);
    // The chart of days sums to the count.
    const size_t days = first.find("\"per_day\":");
    // Cuts out the array of days, up to its first closing bracket, so that the total and any other
    // tallies of the same answer are not added to the sum.
    const std::string per_day = first.substr(days, first.find(']', days) - days);
    int64_t day_sum = 0;
    const std::regex tally("\"count\":(\\d+)");
    for (auto it = std::sregex_iterator(per_day.begin(), per_day.end(), tally);
         it != std::sregex_iterator(); ++it) {
      day_sum += std::stoll((*it)[1]);
    }
    EXPECT_EQ(day_sum, count);
    // The CSV export has a heading line, hence one more than the count. The two listings after it
    // have one line for each report and nothing else.
    EXPECT_EQ(static_cast<int64_t>(Lines(Body("/_export.csv?" + query))), count + 1);
    EXPECT_EQ(static_cast<int64_t>(Lines(Body("/_export.jsonl?" + query))), count);
    EXPECT_EQ(static_cast<int64_t>(Lines(Body("/_reports?" + query))), count);
    return count;
  }

  // Members are destroyed in reverse order, so the client goes first, then the server, then the
  // store and gate it points to, and the directory holding the file last. Keep this order when
  // adding a member.
  testing::TempDir dir_;
  const std::string path_ = dir_.File("library.db");
  LibraryStats stats_;
  // A fixed secret lets a test make tokens for other users, or compare with those of another
  // secret, without asking the server for them.
  FormToken forms_{"a fixed secret of this test"};
  std::unique_ptr<AccessGate> gate_;
  std::unique_ptr<ReportStore> store_;
  std::unique_ptr<LibraryServer> server_;
  std::unique_ptr<httplib::Client> client_;
  int port_ = 0;
};

// The same queries are counted before and after, so each filter is shown to find the right reports
// first. A filter that never matched anything could not pass as an erasure.
TEST_F(ErasureTest, ErasingAPlaytesterLeavesEveryViewAgreeing) {
  Start();
  // The date row counts even sequences on c1a0: 40 from each tester, so 120 before and 80 without
  // Ann. The row for annbuild7 expects exactly 1, because an exact match must not take in
  // annbuild70 to annbuild79, while "has" finds all 120.
  struct Case {
    const char* query;
    int64_t before;
    int64_t after;
  } cases[] = {
      {"", 360, 240},
      {"field=vMap&value=c1a0", 240, 160},
      {"field=vMap&match=has&value=C1", 240, 160},
      {"field=vMap&value=c1a0&from=2026-03-01&to=2026-03-01", 120, 80},
      {"who=ann", 120, 0},
      {"who=studio.example", 360, 240},
      {"text=ann%20only%20note", 120, 0},
      {"text=door", 240, 240},
      {"field=vBuild&match=has&value=annbuild", 120, 0},
      {"field=vBuild&value=annbuild7", 1, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(AgreeingCount(c.query), c.before) << c.query;
  EXPECT_EQ(JsonNumber(Body("/_map?format=json&map=c1a0"), "count"), 240);

  // The address is asked for in capitals here and in small letters below, and both must count 120:
  // case makes no difference to whose reports are meant.
  const std::string confirmation = Body("/_erase?email=ANN%40studio.example");
  EXPECT_NE(confirmation.find("<span id=\"count\">120</span>"), std::string::npos);
  EXPECT_EQ(JsonNumber(Body("/_erase?format=json&email=ann%40studio.example"), "count"), 120);
  const auto erased = Post("email=ann%40studio.example&token=" + FormTokenOf(confirmation), Origin());
  ASSERT_TRUE(erased);
  EXPECT_EQ(erased->status, 200);
  EXPECT_NE(erased->body.find("<span id=\"erased\">120</span>"), std::string::npos);

  // What is lost is Ann's share of each row: 240 on c1a0 falls by her 80 to 160, and rows that
  // only she matched fall to 0.
  for (const Case& c : cases) EXPECT_EQ(AgreeingCount(c.query), c.after) << c.query;
  EXPECT_EQ(JsonNumber(Body("/_map?format=json&map=c1a0"), "count"), 160);
  EXPECT_EQ(JsonNumber(Body("/_map?format=json&map=c1a0"), "placed"), 160);
  EXPECT_NE(Body("/_stats").find("reports 240\n"), std::string::npos);
  EXPECT_EQ(JsonNumber(Body("/_erase?format=json&email=ann%40studio.example"), "count"), 0);
  EXPECT_EQ(Body("/_access?email=ann%40studio.example"),
            "{\"email\":\"ann@studio.example\",\"reports\":[]}\n");
  // Nothing derived from Ann's reports is left in the file, and the text
  // indexes agree with what they index.
  for (const char* sql :
       {"SELECT COUNT(*) FROM report_days WHERE sequence NOT IN (SELECT sequence FROM reports)",
        "SELECT COUNT(*) FROM report_fields WHERE sequence NOT IN (SELECT sequence FROM reports)",
        "SELECT COUNT(*) FROM report_search WHERE rowid NOT IN (SELECT sequence FROM reports)",
        "SELECT COUNT(*) FROM report_values WHERE rowid NOT IN (SELECT sequence FROM reports)",
        "SELECT COUNT(*) FROM field_values v WHERE NOT EXISTS (SELECT 1 FROM report_fields f"
        " WHERE f.name = v.name AND f.value = v.value)",
        "SELECT COUNT(*) FROM value_search WHERE value_search MATCH '\"annbuild\"'",
        "SELECT COUNT(*) FROM report_search WHERE report_search MATCH '\"ann only\"'",
        "SELECT COUNT(*) FROM testers WHERE email = 'ann@studio.example'"}) {
    // Each query counts leftovers, such as rows whose report is gone or values that no report
    // holds any more. A query that fails gives -1 and so fails here too.
    EXPECT_EQ(SqlNumber(path_, sql), 0) << sql;
  }
  // This adds no row. Writing the command to the column named after a full-text table makes SQLite
  // check that index, and the statement fails if the index is damaged, which SqlExecute then
  // reports.
  SqlExecute(path_, "INSERT INTO value_search (value_search) VALUES ('integrity-check')");
  SqlExecute(path_, "INSERT INTO report_search (report_search) VALUES ('integrity-check')");
  SqlExecute(path_, "INSERT INTO report_values (report_values) VALUES ('integrity-check')");
  // The others' data is still there, whole.
  const std::string bob = Body("/_access?email=bob%40studio.example");
  const std::regex sequence("\"sequence\":");
  EXPECT_EQ(std::distance(std::sregex_iterator(bob.begin(), bob.end(), sequence),
                          std::sregex_iterator()),
            120);
}

// Sequence 4 is Ann's second report, so the whole library falls from 360 to 359 and her own count
// from 120 to 119.
TEST_F(ErasureTest, ErasingOneReportTakesItFromEveryView) {
  Start();
  const std::string confirmation = Body("/_erase?report=4");
  EXPECT_NE(confirmation.find("<span id=\"count\">1</span>"), std::string::npos);
  ASSERT_EQ(Post("report=4&token=" + FormTokenOf(confirmation), Origin())->status, 200);
  EXPECT_EQ(client_->Get("/_report?id=4")->status, 404);
  EXPECT_EQ(AgreeingCount(""), 359);
  EXPECT_EQ(AgreeingCount("who=ann"), 119);
  EXPECT_EQ(JsonNumber(Body("/_erase?format=json&report=4"), "count"), 0);
}

TEST_F(ErasureTest, ErasingAGroupTakesItsReportsAndTheGroupFromEveryView) {
  Start();
  const std::string on_c2a0 = Body("/_groups?format=json&field=vMap&value=c2a0");
  std::smatch first;
  // The id and size of the group are read from the listing, so the test holds however the store
  // divided the reports on c2a0 into groups.
  ASSERT_TRUE(std::regex_search(on_c2a0, first, std::regex("\\{\"id\":(\\d+),\"count\":(\\d+)")))
      << on_c2a0;
  const std::string id = first[1];
  const int64_t count = std::stoll(first[2]);
  // With an empty group the subtractions below would change nothing and the test would prove
  // nothing.
  ASSERT_GT(count, 0);
  const int64_t groups = JsonNumber(Body("/_groups?format=json"), "count");
  // The group's page leads to the confirmation, which counts its reports.
  EXPECT_NE(
      Body("/_groups/" + id)
          .find("<a id=\"erase-group\" href=\"/_erase?group=" + id + "\">Erase this group</a>"),
      std::string::npos);
  const std::string confirmation = Body("/_erase?group=" + id);
  EXPECT_NE(confirmation.find("Every report of group " + id + ": <span id=\"count\">" +
                              std::to_string(count) + "</span>"),
            std::string::npos)
      << confirmation;
  EXPECT_EQ(JsonNumber(Body("/_erase?format=json&group=" + id), "count"), count);
  const auto erased = Post("group=" + id + "&token=" + FormTokenOf(confirmation), Origin());
  ASSERT_TRUE(erased);
  EXPECT_EQ(erased->status, 200);
  EXPECT_NE(erased->body.find("<span id=\"erased\">" + std::to_string(count) + "</span>"),
            std::string::npos);

  // Asked of the file itself, since a view could hide the reports of an erased group while their
  // rows remained.
  EXPECT_EQ(SqlNumber(path_, "SELECT COUNT(*) FROM reports WHERE group_id = " + id), 0);
  EXPECT_EQ(AgreeingCount(""), 360 - count);
  // All the reports taken were on c2a0, so the loss shows in full there, and c1a0 must keep its
  // 240.
  EXPECT_EQ(AgreeingCount("field=vMap&value=c2a0"), 120 - count);
  EXPECT_EQ(AgreeingCount("field=vMap&value=c1a0"), 240);
  EXPECT_EQ(JsonNumber(Body("/_map?format=json&map=c2a0"), "count"), 120 - count);
  EXPECT_NE(Body("/_stats").find("reports " + std::to_string(360 - count) + "\n"),
            std::string::npos);
  // The group has left the list, and its count with it.
  const std::string listed = Body("/_groups?format=json");
  EXPECT_EQ(JsonNumber(listed, "count"), groups - 1);
  // The comma belongs to the text searched for: without it, group 1 would also be found in the
  // entry of group 12.
  EXPECT_EQ(listed.find("{\"id\":" + id + ","), std::string::npos) << listed;
  EXPECT_EQ(JsonNumber(Body("/_erase?format=json&group=" + id), "count"), 0);
}

TEST_F(ErasureTest, WithoutAUsersFileNobodyErases) {
  Start(false);
  // The lowest group id is taken from the file, so that the case names a group that exists.
  const std::string group = std::to_string(SqlNumber(path_, "SELECT MIN(group_id) FROM reports"));
  struct Case {
    std::string scope;
    int64_t count;
  } cases[] = {
      {"report=4", 1},
      {"email=ann%40studio.example", 120},
      {"group=" + group, store_->CountIn(EraseScope::Group(std::stoll(group)))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scope);
    ASSERT_GT(c.count, 0);
    // The confirmation still counts, read-only, but offers no form.
    const std::string page = Body("/_erase?" + c.scope);
    EXPECT_NE(page.find("<span id=\"count\">" + std::to_string(c.count) + "</span>"),
              std::string::npos);
    EXPECT_NE(page.find("Erasing needs signed-in users: start the library with --users FILE"),
              std::string::npos)
        << page;
    EXPECT_EQ(page.find("<form"), std::string::npos);
    // These tokens come from a real token maker, for an empty name and for "(this machine)". They
    // are sent with the null Origin and same-origin pair that the Origin rule accepts, so the
    // refusal comes from the lack of users and not from the origin. The exact message confirms it.
    for (const std::string& token : {forms_.For(""), forms_.For("(this machine)")}) {
      const auto answer = Post(c.scope + "&token=" + token, "null", "same-origin");
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->status, 403);
      EXPECT_EQ(answer->body,
                "erasing needs signed-in users: start the library with --users FILE\n");
    }
  }
  // Six forms were posted, two for each scope, and none of them may have erased anything.
  EXPECT_EQ(store_->Count(), 360);
}

TEST_F(ErasureTest, OnlyTheLibrarysOwnFormWithItsTokenErases) {
  Start();
  // A token belongs to the user and not to the scope of the page it came from. That is why the
  // rows below can use this one with other scopes and still expect 400 for the scope, not 403 for
  // the token.
  const std::string token = FormTokenOf(Body("/_erase?email=bob%40studio.example"));
  const std::string scope = "email=bob%40studio.example&token=";
  // fetch_site has a default, so rows that leave it out send no Sec-Fetch-Site header and are
  // judged by their Origin.
  struct Case {
    const char* what;
    std::string body;
    std::string origin;
    int status;
    std::string fetch_site = std::string();
  } refused[] = {
      {"no token", "email=bob%40studio.example", Origin(), 403},
      {"another user's token", scope + forms_.For("someone else"), Origin(), 403},
      {"a token of another secret", scope + FormToken("another secret").For("lead"), Origin(), 403},
      {"two tokens", scope + token + "&token=" + token, Origin(), 403},
      {"no scope", "token=" + token, Origin(), 400},
      {"two scopes", scope + token + "&report=1", Origin(), 400},
      {"a group that is no number", "group=x&token=" + token, Origin(), 400},
      {"a group and a report", "group=1&report=1&token=" + token, Origin(), 400},
  };
  // Every row has the right Origin, which leaves the token or the scope as the only reason to
  // refuse: 403 for a missing, foreign or doubled token, 400 for a scope that is absent, doubled
  // or malformed.
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    const auto answer = Post(c.body, c.origin, c.fetch_site);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    EXPECT_EQ(store_->Count(), 360);
  }
  // A GET never changes anything, whatever it carries.
  EXPECT_EQ(client_->Get(("/_erase?" + scope + token).c_str())->status, 200);
  EXPECT_EQ(client_->Get("/_erase?group=0")->status, 400);
  EXPECT_EQ(client_->Get("/_erase?email=")->status, 400);
  EXPECT_EQ(client_->Get("/_erase?report=1&email=bob%40studio.example")->status, 400);
  EXPECT_EQ(store_->Count(), 360);
  // Other paths take no POST at all.
  httplib::Headers headers{{"Origin", Origin()}};
  EXPECT_EQ(client_->Post("/", headers, "token=" + token, "application/x-www-form-urlencoded")->status,
            405);
  EXPECT_EQ(client_->Post(kPage, headers, "", "application/x-www-form-urlencoded")->status, 405);

  // The same scope, token and origin as in the refused rows, now with nothing wrong. Bob's 120
  // reports go, which shows that those rows failed for the reason each one names.
  const auto erased = Post(scope + token, Origin());
  ASSERT_TRUE(erased);
  EXPECT_EQ(erased->status, 200);
  EXPECT_EQ(store_->Count(), 240);
  // A browser under the pages' no-referrer policy: "Origin: null", but the
  // request says it comes from this site's own page.
  const std::string cat = FormTokenOf(Body("/_erase?email=cat%40studio.example"));
  EXPECT_EQ(Post("email=cat%40studio.example&token=" + cat, "null", "same-origin")->status, 200);
  EXPECT_EQ(store_->Count(), 120);
}

TEST_F(ErasureTest, KeepingDaysErasesTheReportsMadeOlder) {
  Start();
  // Every report received now, then a third made 40 days old, a third 29 days.
  SqlExecute(path_, "UPDATE reports SET received_at = strftime('%Y-%m-%d %H:%M:%f', 'now')");
  SqlExecute(path_, "UPDATE reports SET received_at = strftime('%Y-%m-%d %H:%M:%f', 'now',"
                    " '-40 days') WHERE sequence % 3 = 0");
  // The limit of 30 days lies between the two ages: sequences divisible by 3, which are Cat's, are
  // 40 days old and must go, while Ann's at 29 days must stay.
  SqlExecute(path_, "UPDATE reports SET received_at = strftime('%Y-%m-%d %H:%M:%f', 'now',"
                    " '-29 days') WHERE sequence % 3 = 1");
  EXPECT_EQ(EraseOlderReports(*store_, 30), 120);
  // A second run straight after finds nothing left to erase, so repeating it does no harm to the
  // reports still within the limit.
  EXPECT_EQ(EraseOlderReports(*store_, 30), 0);
  EXPECT_EQ(AgreeingCount(""), 240);
  // 80 of Cat's 120 reports were on c1a0, which takes its count from 240 to 160.
  EXPECT_EQ(AgreeingCount("field=vMap&value=c1a0"), 160);
  EXPECT_EQ(SqlNumber(path_, "SELECT COUNT(*) FROM report_fields WHERE sequence % 3 = 0"), 0);
}

// Runs the library as a process of its own, to show that --keep-days takes effect at its start and
// not only when EraseOlderReports is called directly.
TEST(RetentionProcess, TheLibraryErasesOlderReportsBeforeItAnswers) {
  signal(SIGPIPE, SIG_IGN);
  testing::TempDir dir;
  const std::string path = dir.File("library.db");
  {
    // The block ends the store's life, so the file is closed before it is changed below and opened
    // by the process.
    SqliteReportStore store(path);
    for (int n = 1; n <= 10; ++n) store.Store({Guid(n), "Doe", "Jane", "jane@x.org", "vMap=c1a0"});
  }
  // Four of the ten reports become years old. The other six keep the time at which they were just
  // stored, well within the 7 days.
  SqlExecute(path, "UPDATE reports SET received_at = '2020-01-01 00:00:00.000' WHERE sequence <= 4");
  testing::LibraryProcess library({"--db", path, "--keep-days", "7"});
  const testing::RawAnswer listing = testing::RawGet(library.port(), "/_reports");
  EXPECT_EQ(listing.status, 200);
  // The listing has one line for each report, so 6 lines in the answer to the first request mean
  // the old four were gone before it was served.
  EXPECT_EQ(Lines(listing.body), 6u);
}

}  // namespace
}  // namespace reportlib
