// A group's triage through the real server over loopback, with a users file
// and a real SQLite file: changes are taken only from a signed-in user's
// form with its token (the Origin rule: ChangingForms_test), a report arriving in a
// fixed group reopens it as a regression, and the pages and their JSON say so.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>

#include "store/sqlite/SqliteReportStore.h"
#include "access/FormToken.h"
#include "http/LibraryServer.h"
#include "access/PasswordHash.h"
#include "TestSupport.h"
#include "store/Triage.h"

namespace reportlib {
namespace {

using testing::kPage;

std::string TriageGuid(int number) {
  char guid[64];
  std::snprintf(guid, sizeof guid, "{%08d-0000-0000-0000-00000000abcd}", number);
  return guid;
}

// The value of "key": in a flat JSON object's text, as written (a string with its quotes).
std::string JsonValue(const std::string& json, const std::string& key) {
  const std::string marker = "\"" + key + "\":";
  const size_t at = json.find(marker);
  if (at == std::string::npos) return "(none)";
  const size_t start = at + marker.size();
  size_t end = start;
  if (json[start] == '"') {
    end = json.find('"', start + 1) + 1;
  } else {
    while (end < json.size() && json[end] != ',' && json[end] != '}') ++end;
  }
  return json.substr(start, end - start);
}

std::string Form(const std::string& action, const std::string& value, const std::string& token) {
  return "action=" + action + "&value=" + value + (token.empty() ? "" : "&token=" + token);
}

class GroupTriageTest : public ::testing::Test {
 protected:
  void SetUp() override { signal(SIGPIPE, SIG_IGN); }

  // The library with the users lead and dev (or none), and one group of two reports.
  void Start(bool with_users) {
    std::ofstream(dir_.File("users")) << "lead:" << HashPassword("pw", 1000) << "\n"
                                      << "dev:" << HashPassword("pw2", 1000) << "\n";
    if (with_users) gate_ = std::make_unique<AccessGate>(dir_.File("users"));
    tokens_ = std::make_unique<FormToken>(LoadOrCreateSecret(dir_.File("library.db.form-secret")));
    store_ = std::make_unique<SqliteReportStore>(dir_.File("library.db"));
    RouteContext context{kPage, store_.get(), &stats_};
    context.access = gate_.get();
    context.forms = with_users ? tokens_.get() : nullptr;
    server_ = std::make_unique<LibraryServer>("127.0.0.1", 0, context);
    port_ = server_->Start();
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
    if (with_users) client_->set_basic_auth("lead", "pw");
    StoreReport(1, "vType=crash&vMap=c1a0&vX=0&vY=0&vZ=0");
    StoreReport(2, "vType=crash&vMap=c1a0&vX=5&vY=0&vZ=0");
  }

  // Through the gateway's page, as a gateway stores.
  void StoreReport(int number, const std::string& report) {
    const testing::RawAnswer answer = testing::RawGet(
        port_, std::string(kPage) + "?" +
                   testing::StoreQueryText(TriageGuid(number), "Doe", "Jane", "j@x", report));
    ASSERT_NE(answer.body.find("!true!"), std::string::npos) << answer.raw;
  }

  std::string Origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  int Post(const std::string& body, const httplib::Headers& headers, const std::string& path = "/_groups/1") {
    const auto answer =
        client_->Post(path.c_str(), headers, body, "application/x-www-form-urlencoded");
    return answer ? answer->status : -1;
  }

  std::string GroupJson(int64_t id = 1) {
    const auto answer = client_->Get(("/_groups/" + std::to_string(id) + "?format=json").c_str());
    return answer ? answer->body : std::string();
  }

  testing::TempDir dir_;
  LibraryStats stats_;
  std::unique_ptr<AccessGate> gate_;
  std::unique_ptr<FormToken> tokens_;
  std::unique_ptr<ReportStore> store_;
  std::unique_ptr<LibraryServer> server_;
  std::unique_ptr<httplib::Client> client_;
  int port_ = 0;
};

TEST_F(GroupTriageTest, AChangeNeedsTheUsersToken) {
  Start(true);
  const std::string lead = tokens_->For("lead");
  struct Case {
    const char* what;
    httplib::Headers headers;
    std::string token;
    int status;
  };
  const std::string origin = Origin();
  const std::vector<Case> cases = {
      {"no token", {{"Origin", origin}}, "", 403},
      {"another user's token", {{"Origin", origin}}, tokens_->For("dev"), 403},
      {"a token of another secret", {{"Origin", origin}}, FormToken("other").For("lead"), 403},
      {"a token cut short", {{"Origin", origin}}, lead.substr(0, 32), 403},
      {"own page", {{"Origin", origin}, {"Sec-Fetch-Site", "same-origin"}}, lead, 303},
  };
  size_t changes = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    EXPECT_EQ(Post(Form("comment", std::string("from ") + test.what, test.token), test.headers),
              test.status);
    if (test.status == 303) ++changes;
    const std::string history = GroupJson();
    size_t comments = 0;
    for (size_t at = 0; (at = history.find("\"kind\":\"comment\"", at)) != std::string::npos; ++at) {
      ++comments;
    }
    EXPECT_EQ(comments, changes) << history;
  }
  // Not signed in: the gate answers first.
  httplib::Client stranger("127.0.0.1", port_);
  const auto refused = stranger.Post("/_groups/1", {{"Origin", origin}}, Form("state", "fixed", lead),
                                     "application/x-www-form-urlencoded");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);
  EXPECT_EQ(JsonValue(GroupJson(), "state"), "\"new\"");
}

TEST_F(GroupTriageTest, StateAssigneeAndCommentsAreRecordedWithWhoAndWhen) {
  Start(true);
  const httplib::Headers own = {{"Origin", Origin()}};
  const std::string token = tokens_->For("lead");
  struct Case {
    std::string form;
    int status;
    const char* state;
    const char* assignee;
  };
  const std::vector<Case> cases = {
      {Form("state", "confirmed", token), 303, "confirmed", ""},
      {Form("assign", "dev", token), 303, "confirmed", "dev"},
      {Form("assign", "nobody-of-the-file", token), 400, "confirmed", "dev"},
      {Form("state", "closed", token), 400, "confirmed", "dev"},
      {Form("comment", "+%0A+", token), 400, "confirmed", "dev"},
      {Form("comment", std::string(kMaxComment + 1, 'x'), token), 400, "confirmed", "dev"},
      {Form("rename", "x", token), 400, "confirmed", "dev"},
      {Form("comment", "door+%3Cb%3Estuck%3C%2Fb%3E", token), 303, "confirmed", "dev"},
      {Form("state", "wontfix", token), 303, "wontfix", "dev"},
      {"action=assign&value=&token=" + token, 303, "wontfix", ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.form.substr(0, 60));
    EXPECT_EQ(Post(test.form, own), test.status);
    const std::string json = GroupJson();
    EXPECT_EQ(JsonValue(json, "state"), std::string("\"") + test.state + "\"");
    EXPECT_EQ(JsonValue(json, "assignee"), std::string("\"") + test.assignee + "\"");
  }
  EXPECT_EQ(Post(Form("state", "fixed", token), own, "/_groups/99"), 404);
  const auto page = client_->Get("/_groups/1");
  ASSERT_TRUE(page);
  // The history, oldest first, names who made each change.
  const std::string& html = page->body;
  const size_t confirmed = html.find("<b>lead</b> set the state to confirmed");
  const size_t assigned = html.find("<b>lead</b> assigned it to dev");
  const size_t comment = html.find("<b>lead</b> commented:<blockquote>door &lt;b&gt;stuck&lt;/b&gt;");
  const size_t wontfix = html.find("<b>lead</b> set the state to won&#39;t fix");
  const size_t removed = html.find("<b>lead</b> removed the assignee");
  ASSERT_NE(confirmed, std::string::npos) << html;
  ASSERT_NE(assigned, std::string::npos) << html;
  ASSERT_NE(comment, std::string::npos) << html;
  ASSERT_NE(wontfix, std::string::npos) << html;
  ASSERT_NE(removed, std::string::npos) << html;
  EXPECT_LT(confirmed, assigned);
  EXPECT_LT(assigned, comment);
  EXPECT_LT(comment, wontfix);
  EXPECT_LT(wontfix, removed);
  // The forms carry the signed-in user's token; the page names the library
  // in its forms' Origin but sends no referrer elsewhere.
  EXPECT_NE(html.find("name=\"token\" value=\"" + token + "\""), std::string::npos);
  EXPECT_EQ(page->get_header_value("Referrer-Policy"), "same-origin");
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("form-action 'self'"),
            std::string::npos);
  // Reading never changes anything, whatever the query says.
  const std::string before = GroupJson();
  ASSERT_TRUE(client_->Get(("/_groups/1?action=state&value=fixed&token=" + token).c_str()));
  EXPECT_EQ(GroupJson(), before);
}

TEST_F(GroupTriageTest, AReportInAFixedGroupReopensItAsARegression) {
  Start(true);
  const httplib::Headers own = {{"Origin", Origin()}};
  const std::string token = tokens_->For("lead");
  ASSERT_EQ(Post(Form("state", "fixed", token), own), 303);
  // A report of another group leaves it fixed.
  StoreReport(3, "vType=crash&vMap=c1a0&vX=900&vY=0&vZ=0");
  EXPECT_EQ(JsonValue(GroupJson(), "state"), "\"fixed\"");
  StoreReport(4, "vType=crash&vMap=c1a0&vX=3&vY=0&vZ=0");
  std::string json = GroupJson();
  EXPECT_EQ(JsonValue(json, "state"), "\"new\"");
  EXPECT_EQ(JsonValue(json, "regression"), "4");
  EXPECT_EQ(JsonValue(json, "count"), "3");
  EXPECT_NE(json.find("\"user\":\"\",\"kind\":\"regression\",\"value\":\"4\""), std::string::npos)
      << json;
  const auto page = client_->Get("/_groups/1");
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find("<p class=\"regression\" id=\"regression\"><b>Regression.</b>"),
            std::string::npos);
  const auto list = client_->Get("/_groups");
  ASSERT_TRUE(list);
  EXPECT_NE(list->body.find("regression-badge"), std::string::npos);
  // Setting a state again acknowledges it.
  ASSERT_EQ(Post(Form("state", "confirmed", token), own), 303);
  json = GroupJson();
  EXPECT_EQ(JsonValue(json, "regression"), "0");
  EXPECT_EQ(JsonValue(json, "state"), "\"confirmed\"");
}

TEST_F(GroupTriageTest, WithoutUsersTheGroupsAreReadOnly) {
  Start(false);
  client_->set_basic_auth("", "");
  const auto page = client_->Get("/_groups/1");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body.find("<form"), std::string::npos);
  EXPECT_NE(page->body.find("Triage needs users: start the library with --users FILE"),
            std::string::npos);
  const auto change = client_->Post("/_groups/1", {{"Origin", Origin()}},
                                    Form("state", "fixed", tokens_->For("")),
                                    "application/x-www-form-urlencoded");
  ASSERT_TRUE(change);
  EXPECT_EQ(change->status, 403);
  EXPECT_EQ(change->body, "triage needs signed-in users: start the library with --users FILE\n");
  EXPECT_EQ(JsonValue(GroupJson(), "state"), "\"new\"");
}

TEST_F(GroupTriageTest, OnlyTheGroupPagesTakeAFormAndOnlyASmallOne) {
  Start(true);
  const httplib::Headers own = {{"Origin", Origin()}};
  const std::string token = tokens_->For("lead");
  for (const char* path : {"/_groups", "/", "/_stats", kPage}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(Post(Form("state", "fixed", token), own, path), 405);
  }
  EXPECT_EQ(Post(Form("state", "fixed", token), own, "/_groups/x"), 404);
  EXPECT_EQ(Post(Form("comment", std::string(20000, 'x'), token), own), 413);
  EXPECT_EQ(JsonValue(GroupJson(), "state"), "\"new\"");
}

TEST_F(GroupTriageTest, TheListAndItsJson) {
  Start(true);
  StoreReport(3, "vType=stuck&vMap=c2a0");
  const auto json = client_->Get("/_groups?format=json");
  ASSERT_TRUE(json);
  EXPECT_EQ(json->get_header_value("Content-Type"), "application/json; charset=utf-8");
  // Newest activity first: the stuck group, then the crash group.
  const std::string& body = json->body;
  EXPECT_EQ(JsonValue(body, "count"), "2");
  const size_t stuck = body.find("\"fields\":{\"vType\":\"stuck\",\"vMap\":\"c2a0\"}");
  const size_t crash = body.find("\"fields\":{\"vType\":\"crash\",\"vMap\":\"c1a0\"}");
  ASSERT_NE(stuck, std::string::npos) << body;
  ASSERT_NE(crash, std::string::npos) << body;
  EXPECT_LT(stuck, crash);
  for (const char* key : {"\"id\":", "\"count\":", "\"state\":", "\"assignee\":", "\"first\":",
                          "\"last\":", "\"fields\":"}) {
    EXPECT_NE(body.find(key, body.find("\"groups\":[")), std::string::npos) << key;
  }
  // The same filters as the reports: one map's groups, or one state's.
  const auto map = client_->Get("/_groups?format=json&field=vMap&value=c2a0");
  ASSERT_TRUE(map);
  EXPECT_EQ(JsonValue(map->body, "count"), "1");
  EXPECT_NE(map->body.find("\"stuck\""), std::string::npos);
  const auto fixed = client_->Get("/_groups?format=json&state=fixed");
  ASSERT_TRUE(fixed);
  EXPECT_EQ(JsonValue(fixed->body, "count"), "0");
  EXPECT_EQ(client_->Get("/_groups?state=closed")->status, 400);
  // The report list folds into groups with its filter, and back.
  const auto reports = client_->Get("/?field=vMap&value=c2a0");
  ASSERT_TRUE(reports);
  EXPECT_NE(reports->body.find("href=\"/_groups?field=vMap&amp;match=is&amp;value=c2a0\""),
            std::string::npos);
  const auto groups = client_->Get("/_groups?field=vMap&value=c2a0");
  ASSERT_TRUE(groups);
  EXPECT_NE(groups->body.find("id=\"unfold\" href=\"/?field=vMap&amp;match=is&amp;value=c2a0\""),
            std::string::npos);
}

TEST_F(GroupTriageTest, TheFormSecretIsTheOwnersAloneAndOutlivesARestart) {
  const std::string path = dir_.File("secret");
  const std::string secret = LoadOrCreateSecret(path);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(secret.size(), 64u);
  EXPECT_EQ(LoadOrCreateSecret(path), secret);
  EXPECT_NE(LoadOrCreateSecret(dir_.File("another")), secret);
  std::ofstream(dir_.File("broken")) << "short\n";
  EXPECT_THROW(LoadOrCreateSecret(dir_.File("broken")), Exception);
}

TEST(GroupProgramTest, TheProgramGroupsByItsFlagsAndKeepsItsSecretPrivate) {
  signal(SIGPIPE, SIG_IGN);
  testing::TempDir dir;
  std::ofstream(dir.File("users")) << "lead:" << HashPassword("pw", 1000) << "\n";
  testing::LibraryProcess library({"--db", dir.File("library.db"), "--users",
                                   dir.File("users"), "--group-fields", "vMap",
                                   "--group-radius", "0"});
  for (int i = 1; i <= 3; ++i) {
    const std::string report = "vType=" + std::string(i == 3 ? "stuck" : "crash") +
                               "&vMap=" + (i == 2 ? "c2a0" : "c1a0") + "&vX=" +
                               std::to_string(i * 5000) + "&vY=0";
    const testing::RawAnswer stored = testing::RawGet(
        library.port(), std::string(kPage) + "?" +
                            testing::StoreQueryText(TriageGuid(i), "Doe", "Jane", "j@x", report));
    ASSERT_NE(stored.body.find("!true!"), std::string::npos);
  }
  httplib::Client client("127.0.0.1", library.port());
  client.set_basic_auth("lead", "pw");
  const auto list = client.Get("/_groups?format=json");
  ASSERT_TRUE(list);
  EXPECT_EQ(JsonValue(list->body, "count"), "2");
  EXPECT_NE(list->body.find("\"count\":2,\"matching\":2,\"state\":\"new\",\"assignee\":\"\""),
            std::string::npos)
      << list->body;
  EXPECT_NE(list->body.find("\"fields\":{\"vMap\":\"c1a0\"}"), std::string::npos);
  struct stat info {};
  ASSERT_EQ(stat(dir.File("library.db.form-secret").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace reportlib
