// The library over real loopback connections: the upload exchange, the
// listings, and every injected fault, with a real SQLite file per test.
#include "store/sqlite/SqliteReportStore.h"
#include "http/LibraryServer.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <thread>

#include "TestSupport.h"
#include "core/Exception.h"
#include "faults/FaultRoutes.h"

namespace reportlib {
namespace {

using std::chrono::milliseconds;
using testing::RawAnswer;
using testing::RawGet;

using testing::kPage;
// Three distinct GUIDs in braces, the form in which a report's key is sent, stored and listed.
const std::string kGuid1 = "{11111111-2222-3333-4444-555555555555}";
const std::string kGuid2 = "{66666666-7777-8888-9999-AAAAAAAAAAAA}";
const std::string kGuid3 = "{BBBBBBBB-CCCC-DDDD-EEEE-FFFFFFFFFFFF}";
// The fault control's token, as main() would print it.
const std::string kToken = "0123456789abcdef0123456789abcdef";

// A fault-control target with the token added.
std::string WithToken(const std::string& target) {
  // Joins with "&" when the target already has a query and with "?" when it has none:
  // "/_fault?fail=1" gets "&token=", "/_fault/clear" gets "?token=".
  return target + (target.find('?') == std::string::npos ? "?" : "&") + "token=" + kToken;
}

// The acknowledgement is this text in the body, not the status: a 200 without it means no, both
// for a verification and for a store.
bool SaysTrue(const RawAnswer& answer) { return answer.body.find("!true!") != std::string::npos; }

// The real server runs inside the test process, so a test can reach it over the network and also
// look straight into `store_`, `stats_` and `faults_`. Tests that change `limits_` must call
// RestartServer, since the server is given them when it is constructed.
class LibraryServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);  // dropped connections make the server's writes fail
    StartServer();
  }

  // On the first call `port_` is 0 and the system picks a free port, which Start returns. A later
  // call passes that number again, so a restarted server is found at the same address.
  void StartServer() {
    store_ = std::make_unique<SqliteReportStore>(dir_.File("library.db"));
    server_ = std::make_unique<LibraryServer>(
        "127.0.0.1", port_, WithFaults(RouteContext{kPage, store_.get(), &stats_}, faults_, kToken),
        TlsFiles{}, limits_);
    port_ = server_->Start();
  }

  // The server goes first because it holds a plain pointer to the store; the other order would
  // leave it pointing at a destroyed object. The database file, the armed faults and the counters
  // outlive the restart.
  void RestartServer() {
    server_.reset();
    store_.reset();
    StartServer();
  }

  RawAnswer Get(const std::string& target, milliseconds limit = milliseconds(10000)) {
    return RawGet(port_, target, limit);
  }
  // The verify query goes through GatewayEncode, unlike the one in Store, which is sent as
  // StoreQueryText builds it. The two must not be made alike: a store query encoded this way is
  // answered with 400.
  RawAnswer Verify(const std::string& guid) {
    return Get(std::string(kPage) + "?" + testing::GatewayEncode("VerifyRecord=" + guid));
  }
  // Names and address are fixed, so a test can write the expected listing line from the GUID and
  // the report alone.
  RawAnswer Store(const std::string& guid, const std::string& report,
                  milliseconds limit = milliseconds(10000)) {
    return Get(std::string(kPage) + "?" +
                   testing::StoreQueryText(guid, "Doe", "Jane", "jane@example.org", report),
               limit);
  }
  // Checks the status here, so that a mistyped order fails where it is given and not later as a
  // fault that never came.
  std::string Control(const std::string& target) {
    const RawAnswer answer = Get(WithToken(target));
    EXPECT_EQ(answer.status, 200) << target << "\n" << answer.raw;
    return answer.body;
  }
  // The listing without its received times (the second field, checked for its form).
  std::string Listing(const std::string& target = "/_reports") {
    return testing::WithoutReceivedTimes(Get(target).body);
  }
  // A request with the given header lines after the request line.
  RawAnswer GetWith(const std::string& target, const std::string& headers,
                    milliseconds limit = milliseconds(10000)) {
    // No Host line is added, because the tests of the fault control need requests with a wrong one
    // or none. "Connection: close" makes the server end the connection after its answer instead of
    // waiting for another request.
    return testing::RawSend(port_, "GET " + target + " HTTP/1.1\r\nConnection: close\r\n" +
                                       headers + "\r\n",
                            limit);
  }
  std::string Host() const { return "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n"; }

  // Members are destroyed in reverse order: the server first, then the store, the counters and the
  // faults it uses, and the directory with the database last. Keep this order when adding a member
  // that the server refers to.
  testing::TempDir dir_;
  HttpLimits limits_;
  FaultPlan faults_;
  LibraryStats stats_;
  std::unique_ptr<ReportStore> store_;
  std::unique_ptr<LibraryServer> server_;
  int port_ = 0;
};

TEST_F(LibraryServerTest, VerifyStoreAndRepeat) {
  const RawAnswer unknown = Verify(kGuid1);
  EXPECT_EQ(unknown.status, 200);
  EXPECT_FALSE(SaysTrue(unknown));

  const RawAnswer stored = Store(kGuid1, "Msg=first");
  EXPECT_EQ(stored.status, 200);
  EXPECT_TRUE(SaysTrue(stored));
  EXPECT_TRUE(SaysTrue(Verify(kGuid1)));
  EXPECT_FALSE(SaysTrue(Verify(kGuid2)));

  // A repeat of a stored GUID is acknowledged and changes nothing.
  const RawAnswer repeat = Store(kGuid1, "Msg=second");
  EXPECT_EQ(repeat.status, 200);
  EXPECT_TRUE(SaysTrue(repeat));
  // The repeat carried "Msg=second", but the first text stays. A gateway that missed an answer may
  // therefore send again without harm.
  EXPECT_EQ(Listing(), kGuid1 + "\tDoe\tJane\tjane@example.org\tMsg=first\n");
  EXPECT_EQ(stats_.stored, 1u);
  EXPECT_EQ(stats_.repeats, 1u);
}

// The GUID was stored unescaped and must be found in both forms, so the comparison is made after
// decoding. An empty value matches nothing.
TEST_F(LibraryServerTest, VerifyTakesEscapesOfEitherCaseAndTheRawGuid) {
  Store(kGuid1, "r");
  const std::string upper = "%7B11111111%2D2222%2D3333%2D4444%2D555555555555%7D";
  EXPECT_TRUE(SaysTrue(Get(std::string(kPage) + "?VerifyRecord=" + upper)));
  EXPECT_TRUE(SaysTrue(Get(std::string(kPage) + "?VerifyRecord=" + kGuid1)));
  EXPECT_FALSE(SaysTrue(Get(std::string(kPage) + "?VerifyRecord=")));
}

// What follows the address field is the report, byte for byte, so "=", "&", "?" and broken escapes
// such as "%zz" inside it must neither split nor change it. An empty report is valid and gives a
// line ending in a tab.
TEST_F(LibraryServerTest, StoresTheReportExactlyAsReceived) {
  struct Case {
    std::string guid;
    std::string report;
  } cases[] = {
      {kGuid1, ""},
      {kGuid2, "Msg=a=b&c=d&e"},
      {kGuid3, "x=%41%zz%&y=%7b!true!%7d"},
      // Far beyond cpp-httplib's own 8192 bytes: the longest line a gateway
      // sends (3 * 10239 + 13 bytes, every byte escaped) fits.
      {"{00000000-0000-0000-0000-000000000004}", "Msg=" + std::string(30600, 'x')},
      // A '?' inside the query belongs to it.
      {"{00000000-0000-0000-0000-000000000005}", "Q=why?&A=because??"},
  };
  // The lines are added in the order of storing, which is the listing's order, oldest first.
  std::string expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    EXPECT_TRUE(SaysTrue(Store(c.guid, c.report)));
    expected += c.guid + "\tDoe\tJane\tjane@example.org\t" + c.report + "\n";
  }
  EXPECT_EQ(Listing(), expected);
}

TEST_F(LibraryServerTest, AnythingElseOnThePageIs400AndStoresNothing) {
  const std::string page = kPage;
  // The cases cover a missing query, an unknown key, a key in the wrong case, an escape cut short,
  // a missing field, fields out of order, a key that is no GUID, and a store query that was
  // encoded whole.
  const std::string cases[] = {
      page,
      page + "?",
      page + "?Foo=bar",
      page + "?verifyrecord=" + kGuid1,
      page + "?VerifyRecord=%7",
      page + "?VerifyKey=" + kGuid1 + "&vLastName=D&vFirstName=J",
      page + "?VerifyKey=" + kGuid1 + "&vFirstName=J&vLastName=D&vEmailAddress=e&r",
      page + "?VerifyKey=not-a-guid&vLastName=D&vFirstName=J&vEmailAddress=e&r",
      page + "?" + testing::GatewayEncode(testing::StoreQueryText(kGuid1, "D", "J", "e", "r")),
  };
  for (const std::string& target : cases) {
    SCOPED_TRACE(target);
    const RawAnswer answer = Get(target);
    EXPECT_EQ(answer.status, 400);
    EXPECT_FALSE(SaysTrue(answer));
  }
  EXPECT_EQ(Get("/elsewhere?VerifyRecord=x").status, 404);
  EXPECT_EQ(Listing(), "");
  // The request to /elsewhere is not counted: the total equals the number of cases above, so only
  // errors on the page itself are counted as bad.
  EXPECT_EQ(stats_.bad, std::size(cases));
}

TEST_F(LibraryServerTest, PageListsNewestFirstAndEscapes) {
  Store(kGuid1, "Msg=older");
  // Markup arrives here both raw and percent-encoded, in the names and in the report, because
  // either form would become live HTML if it were decoded without being escaped.
  Get(std::string(kPage) + "?" +
      testing::StoreQueryText(kGuid2, "%3Cb%3E", "<i>", "a&b", "Msg=<script>x</script>"));
  const RawAnswer page = Get("/");
  EXPECT_EQ(page.status, 200);
  EXPECT_LT(page.body.find("/_report?id=2\""), page.body.find("/_report?id=1\""));
  EXPECT_NE(page.body.find("&lt;i&gt;"), std::string::npos);
  EXPECT_NE(page.body.find("<b>Msg</b> &lt;script&gt;x&lt;/script&gt;"), std::string::npos);
  EXPECT_EQ(page.body.find("<script>x"), std::string::npos);
}

// A refused request is one whose connection is accepted and then closed without a byte.
// `connected` is therefore true and `raw` empty, in contrast to a closed port, where no connection
// is made.
TEST_F(LibraryServerTest, RefusedRequestsGetNoAnswerAndOtherPathsAreSpared) {
  Control("/_fault?refuse=2");
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const RawAnswer refused = Store(kGuid1, "r");
    EXPECT_TRUE(refused.connected);
    EXPECT_FALSE(refused.timed_out);
    EXPECT_EQ(refused.raw, "");
    // Had this request used up one of the two refusals, the second store would have gone through.
    EXPECT_EQ(Get("/_stats").status, 200);  // faults never touch the other paths
  }
  EXPECT_EQ(Listing(), "");
  // The count is spent, so the same report is now taken. It was not stored before, as the empty
  // listing shows.
  EXPECT_TRUE(SaysTrue(Store(kGuid1, "r")));
  EXPECT_EQ(stats_.refused, 2u);
}

TEST_F(LibraryServerTest, FailedRequestsGetTheInjectedStatusAndStoreNothing) {
  // The two failures are used up by the stores in the loop, so the Verify after it gets a genuine
  // answer, which confirms that nothing was stored.
  Control("/_fault?fail=2&status=503");
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const RawAnswer failed = Store(kGuid1, "r");
    EXPECT_EQ(failed.status, 503);
    EXPECT_FALSE(SaysTrue(failed));
  }
  EXPECT_EQ(Listing(), "");
  EXPECT_FALSE(SaysTrue(Verify(kGuid1)));

  // Status 200 without the token: a page that simply says no.
  Control("/_fault?fail=1&status=200");
  const RawAnswer no = Store(kGuid1, "r");
  EXPECT_EQ(no.status, 200);
  EXPECT_FALSE(SaysTrue(no));
  EXPECT_EQ(Listing(), "");
}

// The client gives up after 300 ms while the server holds the request for 1500. The server still
// stores the report, so a client that timed out cannot tell whether it was kept and has to verify.
TEST_F(LibraryServerTest, DelayedAnswerOutlastsAClientLimitThenStores) {
  Control("/_fault?delay=1500&delay_count=1");
  const RawAnswer impatient = Store(kGuid1, "r", milliseconds(300));
  EXPECT_TRUE(impatient.timed_out);
  EXPECT_EQ(impatient.raw, "");
  // Only one request was delayed; the slow one finishes its store afterwards.
  const RawAnswer next = Verify(kGuid2);
  EXPECT_EQ(next.status, 200);
  EXPECT_FALSE(next.timed_out);
  // Waits up to about 5 seconds for the held store instead of sleeping a fixed time.
  for (int i = 0; i < 50 && Listing().empty(); ++i) std::this_thread::sleep_for(milliseconds(100));
  EXPECT_EQ(Listing(), kGuid1 + "\tDoe\tJane\tjane@example.org\tr\n");
}

TEST_F(LibraryServerTest, ClearingFaultsCutsAPendingDelayShort) {
  Control("/_fault?delay=60000");
  // The client's own limit of 20 seconds is shorter than the 60 second delay, so the
  // acknowledgement can arrive only if the delay is cut short.
  std::thread slow([this] { EXPECT_TRUE(SaysTrue(Store(kGuid1, "r", milliseconds(20000)))); });
  // Clearing before the store is held would let it pass with no delay and prove nothing, so the
  // test first waits until the counter shows the hold.
  for (int i = 0; i < 1000 && stats_.delayed == 0; ++i) std::this_thread::sleep_for(milliseconds(10));
  // EXPECT and not ASSERT: returning here would destroy a thread that was not joined, and that
  // ends the whole test program.
  EXPECT_EQ(stats_.delayed, 1u) << "the store is held";
  const auto start = std::chrono::steady_clock::now();
  Control("/_fault/clear");
  slow.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(5000));
}

// On the wire this looks just like a refused request, but the report is in the store. It is the
// case that makes the gateway verify before it sends again, and the listing must then show a
// single line.
TEST_F(LibraryServerTest, DroppedAcknowledgementStoresButAnswersNothing) {
  Control("/_fault?drop_ack=1");
  // The fault is meant for stores. Were it spent on this verification, the store below would be
  // acknowledged and the test would miss its case.
  EXPECT_FALSE(SaysTrue(Verify(kGuid1)));  // verification does not take the fault
  const RawAnswer lost = Store(kGuid1, "Msg=once");
  EXPECT_TRUE(lost.connected);
  EXPECT_FALSE(lost.timed_out);
  EXPECT_EQ(lost.raw, "");
  // What the gateway does next: verify, find it, send nothing twice.
  EXPECT_TRUE(SaysTrue(Verify(kGuid1)));
  EXPECT_TRUE(SaysTrue(Store(kGuid1, "Msg=once")));
  EXPECT_EQ(Listing(), kGuid1 + "\tDoe\tJane\tjane@example.org\tMsg=once\n");
  EXPECT_EQ(stats_.dropped, 1u);
}

// Unlike a refused request, this one does not even connect, because nothing listens on the port
// for a second.
TEST_F(LibraryServerTest, ClosedPortRefusesConnectionsThenReopensOnTheSamePort) {
  Store(kGuid1, "r");
  Control("/_fault?down=1000");
  const RawAnswer refused = Verify(kGuid1);
  EXPECT_FALSE(refused.connected);

  RawAnswer back;
  // Polls every 50 ms up to 100 times, since the moment of reopening is not exact.
  for (int i = 0; i < 100 && !back.connected; ++i) {
    std::this_thread::sleep_for(milliseconds(50));
    back = Verify(kGuid1);
  }
  EXPECT_TRUE(back.connected);
  EXPECT_TRUE(SaysTrue(back));
  // The same number must come back, as clients hold a fixed address and would never find a new
  // one.
  EXPECT_EQ(server_->port(), port_);
}

TEST_F(LibraryServerTest, SecondServerCannotShareThePort) {
  LibraryServer second("127.0.0.1", port_,
                       WithFaults(RouteContext{kPage, store_.get(), &stats_}, faults_, kToken));
  // The constructor succeeds; taking the port is left to Start. On Linux two sockets that both set
  // SO_REUSEPORT could share it and split the connections between them, so the failure has to be
  // explicit.
  EXPECT_THROW(second.Start(), Exception);
}

TEST_F(LibraryServerTest, BadFaultRequestIs400) {
  EXPECT_EQ(Get(WithToken("/_fault?refuse=two")).status, 400);
  EXPECT_EQ(Get(WithToken("/_fault?explode=1")).status, 400);
  // A rejected order, be it a bad number or an unknown name, leaves the plan empty.
  EXPECT_TRUE(SaysTrue(Store(kGuid1, "r")));
}

TEST_F(LibraryServerTest, StoredReportsSurviveARestartOnTheSameFile) {
  Store(kGuid1, "Msg=kept");
  // A new store object opens the same file, so what is found afterwards was read from disk and not
  // from memory.
  RestartServer();
  EXPECT_TRUE(SaysTrue(Verify(kGuid1)));
  EXPECT_EQ(Listing(), kGuid1 + "\tDoe\tJane\tjane@example.org\tMsg=kept\n");
}

// Every case brings the right token, so the headers alone decide. Browsers set Host, Origin and
// Sec-Fetch-Site themselves and a page's script cannot change them. "127.0.0.1.evil.example" is
// there to catch a comparison that looks only at the start of the host.
TEST_F(LibraryServerTest, FaultControlRefusesWhatAWebPageCouldSend) {
  const std::string port = std::to_string(port_);
  struct Case {
    std::string headers;
    int status;
  } cases[] = {
      {"Host: evil.example:" + port + "\r\n", 403},  // a name rebound to 127.0.0.1
      {"Host: 127.0.0.1.evil.example\r\n", 403},
      {"", 403},                                      // no Host at all
      {Host() + "Origin: http://evil.example\r\n", 403},
      {Host() + "Origin: null\r\n", 403},
      {Host() + "Sec-Fetch-Site: cross-site\r\n", 403},
      {Host() + "Sec-Fetch-Site: same-site\r\n", 403},
      {Host() + "Referer: http://evil.example/\r\nSec-Fetch-Site: cross-site\r\n", 403},
      {Host(), 200},
      {"Host: localhost:" + port + "\r\n", 200},
      {"Host: [::1]:" + port + "\r\n", 200},
      {Host() + "Sec-Fetch-Site: none\r\n", 200},  // typed into the address bar
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers);
    EXPECT_EQ(GetWith(WithToken("/_fault?fail=all"), c.headers).status, c.status);
    // A refused order arms nothing.
    EXPECT_EQ(Store(kGuid1, "r").status, c.status == 200 ? 500 : 200);
    // Disarms fail=all before the next case, which would otherwise get a 500 whatever its own
    // order did. The same GUID is used throughout because a repeat is acknowledged with 200.
    Control("/_fault/clear");
  }
}

// Another program on this machine cannot arm faults: every order carries the
// token that the library printed for whoever started it.
TEST_F(LibraryServerTest, FaultControlTakesOrdersOnlyWithItsToken) {
  // The wrong tokens lack one character or have one too many, so neither a prefix nor a longer
  // text may pass. A second "token" spoils the right one beside it. Clearing and showing the
  // faults need the token as well.
  const struct {
    std::string target;
    int status;
  } cases[] = {
      {"/_fault?fail=all", 403},
      {"/_fault?fail=all&token=", 403},
      {"/_fault?fail=all&token=" + kToken.substr(1), 403},
      {"/_fault?fail=all&token=" + kToken + "0", 403},
      {"/_fault?fail=all&token=" + kToken + "&token=other", 403},
      {"/_fault/clear", 403},
      {"/_fault", 403},
      {"/_fault?fail=all&token=" + kToken, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(Get(c.target).status, c.status);
    EXPECT_EQ(Store(kGuid1, "r").status, c.status == 200 ? 500 : 200)
        << "armed only with the token";
    Control("/_fault/clear");
  }
  // A library whose token is empty takes no orders at all.
  LibraryServer tokenless("127.0.0.1", 0,
                          WithFaults(RouteContext{kPage, store_.get(), &stats_}, faults_, ""));
  const int port = tokenless.Start();
  EXPECT_EQ(RawGet(port, "/_fault?fail=all&token=").status, 403);
}

// The studio's web server finds its page whatever the case of the path, so a
// gateway that saved its library URL in lower case still reaches it.
TEST_F(LibraryServerTest, PagePathIsFoundWhateverItsCase) {
  const std::string query = "?" + testing::GatewayEncode("VerifyRecord=" + kGuid1);
  // Three spellings of one path. The match ignores case but takes the whole path, so ".ASPX" is
  // not found, and the library's own paths such as /_reports keep their exact case.
  for (const char* page : {"/Playtester1_HLClient_Entry.ASP", "/playtester1_hlclient_entry.asp",
                           "/PLAYTESTER1_HLCLIENT_ENTRY.ASP"}) {
    SCOPED_TRACE(page);
    EXPECT_EQ(Get(page + query).status, 200);
  }
  EXPECT_EQ(Get("/Playtester1_HLClient_Entry.ASPX" + query).status, 404);
  EXPECT_EQ(Get("/_Reports").status, 404) << "only the page";
}

TEST_F(LibraryServerTest, NoFaultControlUnlessEnabled) {
  // This server gets its routes without WithFaults, so the paths are unknown and give 404, not a
  // refusal with 403.
  LibraryServer plain("127.0.0.1", 0, RouteContext{kPage, store_.get(), &stats_});
  const int port = plain.Start();
  for (const char* target : {"/_fault?fail=all", "/_fault/clear", "/_fault"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(RawGet(port, target).status, 404);
  }
  EXPECT_EQ(faults_.Describe(), FaultPlan().Describe());
  EXPECT_EQ(RawGet(port, "/_stats").status, 200);
}

TEST_F(LibraryServerTest, OversizedRequestsAreRefused) {
  const std::string page = kPage;
  // About 69,000 bytes in 600 lines of some 115 bytes each. No single line is long, so only a
  // limit on the whole head can stop them.
  const std::string many_headers = [] {
    std::string headers;
    for (int i = 0; i < 600; ++i) headers += "X-Filler-" + std::to_string(i) + ": " + std::string(100, 'f') + "\r\n";
    return headers;
  }();
  // The accepted target is exactly 3 * 10239 = 30717 bytes: the 14 taken off are "?VerifyRecord=",
  // and the page path is taken off too. With "GET " and " HTTP/1.1" the line has 30730 bytes.
  // Lowering the limit below that would cut off real gateways.
  struct Case {
    const char* what;
    std::string request;
    int status;
  } cases[] = {
      {"request line past 64 KiB",
       "GET " + page + "?VerifyRecord=" + std::string(66000, 'x') + " HTTP/1.0\r\n" + Host() +
           "\r\n",
       414},
      // The longest line a gateway sends: 10239 bytes of URL, each escaped as three.
      {"the gateway's longest request line",
       "GET " + page + "?VerifyRecord=" + std::string(3 * 10239 - page.size() - 14, 'x') +
           " HTTP/1.1\r\n" + Host() +
           "User-Agent: Mozilla/4.0 (compatible; Win32; WinHttp.WinHttpRequest.5)\r\n"
           "Connection: close\r\n\r\n",
       200},
      {"a head past 64 KiB in many header lines",
       "GET /_stats HTTP/1.0\r\n" + Host() + many_headers + "\r\n", 431},
      // No route takes a body: a GET's is never read, other methods' are bounded.
      {"a body",
       "POST /_stats HTTP/1.0\r\n" + Host() + "Content-Length: 2000\r\n\r\n" +
           std::string(2000, 'b'),
       413},
      {"an ordinary request", "GET /_stats HTTP/1.0\r\n" + Host() + "\r\n", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The refusals differ in status, so the test also tells which limit was met: 414 for the line,
    // 431 for the head, 413 for a body.
    EXPECT_EQ(testing::RawSend(port_, c.request).status, c.status);
  }
  EXPECT_EQ(Listing(), "");
}

TEST_F(LibraryServerTest, SilentClientIsCutOffAfterTheReadTimeLimit) {
  // The server has its limits from construction, so the new value takes effect only through the
  // restart.
  limits_.read_timeout = milliseconds(200);
  RestartServer();
  // The blank line that ends the head is missing, so the server keeps waiting for more. The client
  // would wait 15 seconds, far beyond the 200 ms limit, so an end before that comes from the
  // server.
  const RawAnswer answer =
      testing::RawSend(port_, "GET /_stats HTTP/1.0\r\nHost: 127.0.0.1\r\n", milliseconds(15000));
  EXPECT_TRUE(answer.connected);
  EXPECT_FALSE(answer.timed_out) << "the library holds a half-sent request for good";
  EXPECT_EQ(answer.status, 0) << answer.raw;  // cut off, never served
}

TEST_F(LibraryServerTest, IdleKeptAliveConnectionIsClosed) {
  limits_.keep_alive = milliseconds(200);
  RestartServer();
  // Sent without GetWith, whose "Connection: close" would end the connection at once. Here
  // HTTP/1.1 keeps it open after the answer, and it is the idle limit that must close it.
  const RawAnswer answer = testing::RawSend(
      port_, "GET /_stats HTTP/1.1\r\n" + Host() + "\r\n", milliseconds(5000));
  EXPECT_EQ(answer.status, 200);
  EXPECT_FALSE(answer.timed_out) << "an idle kept-alive connection stays open";
}

TEST_F(LibraryServerTest, ListingsArePaged) {
  for (int i = 1; i <= 120; ++i) {
    // 38 characters of GUID with its braces, and the closing zero.
    char guid[39];
    std::snprintf(guid, sizeof guid, "{%08d-0000-0000-0000-000000000000}", i);
    // Goes straight to the store, which spares 120 connections; the running server reads the same
    // store.
    store_->Store({guid, "Doe", "Jane", "j@x", "n=" + std::to_string(i)});
  }
  const auto lines = [](const std::string& text) {
    return std::count(text.begin(), text.end(), '\n');
  };
  // The HTML pages: 50 reports each, newest first.
  const RawAnswer first = Get("/");
  EXPECT_EQ(first.status, 200);
  // Page 1 holds reports 120 down to 71 and page 3 the last twenty, 20 down to 1. The tests look
  // at both sides of each edge. The "<" after a number keeps "1" from being found in "10" or "19".
  EXPECT_NE(first.body.find("<b>n</b> 120"), std::string::npos);
  EXPECT_NE(first.body.find("<b>n</b> 71"), std::string::npos);
  EXPECT_EQ(first.body.find("<b>n</b> 70<"), std::string::npos);
  EXPECT_NE(first.body.find("page 1 of 3"), std::string::npos);
  const RawAnswer last = Get("/?page=3");
  EXPECT_NE(last.body.find("<b>n</b> 20<"), std::string::npos);
  EXPECT_NE(last.body.find("<b>n</b> 1<"), std::string::npos);
  EXPECT_EQ(last.body.find("<b>n</b> 21<"), std::string::npos);

  // The listing: oldest first, from an offset.
  EXPECT_EQ(lines(Listing()), 120);
  // The offset counts reports to skip, so 100 starts at the 101st.
  const std::string slice = Listing("/_reports?offset=100&limit=10");
  EXPECT_EQ(lines(slice), 10);
  EXPECT_EQ(slice.rfind("{00000101-", 0), 0u) << slice;
  // An offset just past the end is an empty listing, so a program can read on in steps until
  // nothing comes.
  EXPECT_EQ(Get("/_reports?offset=120").body, "");

  // Values just outside the range: pages run from 1 to the last, here 3, and a limit from 1 to
  // 1000. Unlike an offset at the end, a page past the last is an error.
  for (const char* bad : {"/?page=0", "/?page=4", "/?page=x", "/_reports?limit=0",
                          "/_reports?limit=1001", "/_reports?offset=-1"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Get(bad).status, 400);
  }
}

// One report in four forms: the detail table decodes it, the code block and the plain listing keep
// its escapes, and the readable listing writes it as "name: value" pairs joined by "; ".
TEST_F(LibraryServerTest, PageShowsTheReportAsAPersonReadsIt) {
  Store(kGuid1, "Map=c1a0&Text=Sample%20report%20from%20make%20run");
  const std::string page = Get("/_report?id=1").body;
  EXPECT_NE(page.find("<tr><th>Text</th><td>Sample report from make run</td></tr>"),
            std::string::npos)
      << page;
  // ... and the query as it arrived.
  EXPECT_NE(page.find("Text=Sample%20report%20from%20make%20run</code>"), std::string::npos);
  EXPECT_EQ(Listing(), kGuid1 + "\tDoe\tJane\tjane@example.org\tMap=c1a0&Text=Sample%20report%20from%20make%20run\n");
  EXPECT_EQ(Listing("/_reports?view=readable"),
            kGuid1 + "\tDoe\tJane\tjane@example.org\tMap: c1a0; Text: Sample report from make run\n");
  // An unknown view is an error and does not fall back to the plain listing.
  EXPECT_EQ(Get("/_reports?view=raw").status, 400);
}

TEST(LibraryServerTls, ServesHttpsWithTheGivenCertificate) {
  signal(SIGPIPE, SIG_IGN);
  testing::TempDir dir;
  testing::MakeTestCertificates(dir.File(""));
  // The store, the faults and the counters are declared before the server, so they outlive it when
  // the test ends.
  SqliteReportStore store(dir.File("library.db"));
  FaultPlan faults;
  LibraryStats stats;
  LibraryServer server("127.0.0.1", 0,
                       WithFaults(RouteContext{kPage, &store, &stats}, faults, kToken),
                       TlsFiles{dir.File("server.pem"), dir.File("server.key")});
  const int port = server.Start();

  httplib::SSLClient client("127.0.0.1", port);
  // The client trusts the authority just made for this test, with verification on, so a successful
  // request shows that the server presented the given certificate.
  client.set_ca_cert_path(dir.File("ca.pem").c_str());
  client.enable_server_certificate_verification(true);
  const std::string store_target =
      std::string(kPage) + "?" + testing::StoreQueryText(kGuid1, "Doe", "Jane", "j@x", "Msg=tls");
  const auto stored = client.Get(store_target.c_str());
  ASSERT_TRUE(stored) << httplib::to_string(stored.error());
  EXPECT_EQ(stored->status, 200);
  EXPECT_NE(stored->body.find("!true!"), std::string::npos);
  EXPECT_EQ(store.Count(), 1);

  // The longest request line a gateway sends arrives over TLS too.
  const std::string long_target =
      std::string(kPage) + "?" +
      testing::StoreQueryText(kGuid2, "Doe", "Jane", "j@x", "Msg=" + std::string(30000, 'l'));
  const auto long_stored = client.Get(long_target.c_str());
  ASSERT_TRUE(long_stored) << httplib::to_string(long_stored.error());
  EXPECT_EQ(long_stored->status, 200);
  EXPECT_EQ(store.Count(), 2);

  // A client that trusts another authority refuses the certificate.
  testing::TempDir other;
  // A second, separate authority. The server's certificate is unchanged, so the refusal is the
  // client's.
  testing::MakeTestCertificates(other.File(""));
  httplib::SSLClient doubting("127.0.0.1", port);
  doubting.set_ca_cert_path(other.File("ca.pem").c_str());
  doubting.enable_server_certificate_verification(true);
  const auto refused = doubting.Get("/_stats");
  EXPECT_FALSE(refused);
  // The exact error matters: a server that had stopped would also give no answer, but with another
  // error.
  EXPECT_EQ(refused.error(), httplib::Error::SSLServerVerification);

  // Plain HTTP on the TLS port gets no answer.
  EXPECT_EQ(RawGet(port, "/_stats").status, 0);
}

TEST(LibraryServerTls, UnloadableCertificateThrows) {
  testing::TempDir dir;
  SqliteReportStore store(dir.File("library.db"));
  LibraryStats stats;
  LibraryServer server("127.0.0.1", 0, RouteContext{kPage, &store, &stats},
                       TlsFiles{dir.File("missing.pem"), dir.File("missing.key")});
  // The files are loaded by Start and not by the constructor. It must fail there instead of
  // falling back to plain HTTP, which would send names and addresses unencrypted.
  EXPECT_THROW(server.Start(), Exception);
}

}  // namespace
}  // namespace reportlib
