// The one rule of Origin every form that changes the library follows (an
// erasure, a group's triage), through the real server over loopback with a
// users file and a real SQLite file: each request of the table is sent as
// both kinds of form, with the signed-in user's valid token, and both take
// it or both refuse it.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <fstream>
#include <memory>

#include "store/sqlite/SqliteReportStore.h"
#include "access/FormToken.h"
#include "http/LibraryServer.h"
#include "access/PasswordHash.h"
#include "TestSupport.h"

namespace reportlib {
namespace {

using testing::kPage;

// Pads n to eight hex digits, so each n in the test gives a distinct id: 10 becomes
// {0000000A-0000-4000-8000-0000000000aa}. The text is 38 characters, which with its terminator
// fits the 40 of the buffer.
std::string FormsGuid(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-0000-4000-8000-0000000000aa}", n);
  return text;
}

TEST(ChangingForms, BothKindsFollowOneOriginRule) {
  // A write to a connection the other end has closed would otherwise end the whole test process
  // instead of failing one call.
  signal(SIGPIPE, SIG_IGN);
  testing::TempDir dir;
  std::ofstream(dir.File("users")) << "lead:" << HashPassword("pw", 1000) << "\n";
  AccessGate gate(dir.File("users"));
  // The server is handed this same object, so a token made here with For("lead") is one it can
  // match for the signed-in user.
  const FormToken forms(LoadOrCreateSecret(dir.File("library.db.form-secret")));
  SqliteReportStore store(dir.File("library.db"));
  // One group to comment on, and reports enough to erase one per case.
  constexpr int kReports = 40;
  for (int n = 1; n <= kReports; ++n) {
    store.Store({FormsGuid(n), "Doe", "Jane", "j@x", "vType=crash&vMap=c1a0&vX=0&vY=0&vZ=0"});
  }
  LibraryStats stats;
  LibraryServer server(
      "127.0.0.1", 0,
      RouteContext{kPage, &store, &stats, nullptr, &gate, LaunchFields(), false, {}, &forms});
  // Port 0 lets the system pick a free port. Start returns the real one, which the Origin values
  // below must contain to count as this library's own.
  const int port = server.Start();
  httplib::Client client("127.0.0.1", port);
  client.set_basic_auth("lead", "pw");
  const std::string token = forms.For("lead");
  const std::string host = "127.0.0.1:" + std::to_string(port);
  const std::string own = "http://" + host;

  struct Case {
    const char* what;
    std::string origin;      // "" sends none
    std::string fetch_site;  // "" sends none
    bool taken;
  } cases[] = {
      {"this library", own, "", true},
      {"this library, said so", own, "same-origin", true},
      {"this library behind an HTTPS proxy", "https://" + host, "", true},
      {"this library in capitals", "HTTP://127.0.0.1:" + std::to_string(port), "", true},
      {"a null Origin from this library's own page", "null", "same-origin", true},
      {"no Origin from this library's own page", "", "same-origin", true},
      {"no Origin", "", "", false},
      {"no Origin from a sibling site", "", "same-site", false},
      {"a null Origin from nowhere said", "null", "", false},
      {"a null Origin from another site", "null", "cross-site", false},
      {"another site", "http://reports.evil.test", "", false},
      {"another site over HTTPS", "https://evil.example", "", false},
      {"another site that says same-origin", "https://evil.example", "same-origin", false},
      {"another port of this host", "http://127.0.0.1:1", "", false},
      {"this host with another path", own + "/", "", false},
      {"this library, fetched cross-site", own, "cross-site", false},
      {"this library, fetched from no page", own, "none", false},
  };
  // A number is used up by refused cases too, so the bound is on all 17 cases and not just the six
  // that are taken. It also keeps reports in the store to the end.
  static_assert(sizeof cases / sizeof cases[0] < kReports, "a report to erase for each case");
  int report = 0;
  int comments = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    httplib::Headers headers;
    if (!c.origin.empty()) headers.emplace("Origin", c.origin);
    if (!c.fetch_site.empty()) headers.emplace("Sec-Fetch-Site", c.fetch_site);
    const int64_t before = store.Count();
    // The number moves on before each request, so a case never asks for a report that an earlier
    // case has already erased.
    const auto erased =
        client.Post("/_erase", headers, "report=" + std::to_string(++report) + "&token=" + token,
                    "application/x-www-form-urlencoded");
    ASSERT_TRUE(erased);
    EXPECT_EQ(erased->status, c.taken ? 200 : 403);
    // The count is checked beside the status, since an answer of 403 alone would not show that the
    // report was kept.
    EXPECT_EQ(store.Count(), before - (c.taken ? 1 : 0));
    const auto commented =
        client.Post("/_groups/1", headers, "action=comment&value=a+note&token=" + token,
                    "application/x-www-form-urlencoded");
    ASSERT_TRUE(commented);
    // A taken comment answers with a redirect (303), where a taken erasure answers with a page
    // (200). The refusal is 403 for both.
    EXPECT_EQ(commented->status, c.taken ? 303 : 403);
    if (c.taken) ++comments;
    // Comments add up over the cases, so the group is read back after each one: a refused comment
    // must leave the total where the last taken one put it.
    const auto group = client.Get("/_groups/1?format=json");
    ASSERT_TRUE(group);
    size_t seen = 0;
    for (size_t at = 0; (at = group->body.find("\"kind\":\"comment\"", at)) != std::string::npos;
         ++at) {
      ++seen;
    }
    EXPECT_EQ(seen, static_cast<size_t>(comments));
  }
}

}  // namespace
}  // namespace reportlib
