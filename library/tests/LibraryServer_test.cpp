// The library over real loopback connections: the upload exchange, the
// listings, and every injected fault, with a real SQLite file per test.
#include "LibraryServer.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <thread>

#include "TestSupport.h"
#include "core/Exception.h"

namespace reportlib {
namespace {

using std::chrono::milliseconds;
using testing::RawAnswer;
using testing::RawGet;

constexpr const char* kPage = "/Playtester1_HLClient_Entry.ASP";
const std::string kGuid1 = "{11111111-2222-3333-4444-555555555555}";
const std::string kGuid2 = "{66666666-7777-8888-9999-AAAAAAAAAAAA}";
const std::string kGuid3 = "{BBBBBBBB-CCCC-DDDD-EEEE-FFFFFFFFFFFF}";

bool SaysTrue(const RawAnswer& answer) { return answer.body.find("!true!") != std::string::npos; }

class LibraryServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);  // dropped connections make the server's writes fail
    StartServer();
  }

  void StartServer() {
    store_ = std::make_unique<ReportStore>(dir_.File("library.db"));
    server_ = std::make_unique<LibraryServer>(
        "127.0.0.1", port_, RouteContext{kPage, store_.get(), &faults_, &stats_, nullptr});
    port_ = server_->Start();
  }

  void RestartServer() {
    server_.reset();
    store_.reset();
    StartServer();
  }

  RawAnswer Get(const std::string& target, milliseconds limit = milliseconds(10000)) {
    return RawGet(port_, target, limit);
  }
  RawAnswer Verify(const std::string& guid) {
    return Get(std::string(kPage) + "?" + testing::GatewayEncode("VerifyRecord=" + guid));
  }
  RawAnswer Store(const std::string& guid, const std::string& report,
                  milliseconds limit = milliseconds(10000)) {
    return Get(std::string(kPage) + "?" +
                   testing::StoreQueryText(guid, "Doe", "Jane", "jane@example.org", report),
               limit);
  }
  std::string Control(const std::string& target) {
    const RawAnswer answer = Get(target);
    EXPECT_EQ(answer.status, 200) << target << "\n" << answer.raw;
    return answer.body;
  }
  std::string Listing() { return Get("/_reports").body; }

  testing::TempDir dir_;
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
  EXPECT_EQ(Listing(), kGuid1 + "\tDoe\tJane\tjane@example.org\tMsg=first\n");
  EXPECT_EQ(stats_.stored, 1u);
  EXPECT_EQ(stats_.repeats, 1u);
}

TEST_F(LibraryServerTest, VerifyTakesEscapesOfEitherCaseAndTheRawGuid) {
  Store(kGuid1, "r");
  const std::string upper = "%7B11111111%2D2222%2D3333%2D4444%2D555555555555%7D";
  EXPECT_TRUE(SaysTrue(Get(std::string(kPage) + "?VerifyRecord=" + upper)));
  EXPECT_TRUE(SaysTrue(Get(std::string(kPage) + "?VerifyRecord=" + kGuid1)));
  EXPECT_FALSE(SaysTrue(Get(std::string(kPage) + "?VerifyRecord=")));
}

TEST_F(LibraryServerTest, StoresTheReportExactlyAsReceived) {
  struct Case {
    std::string guid;
    std::string report;
  } cases[] = {
      {kGuid1, ""},
      {kGuid2, "Msg=a=b&c=d&e"},
      {kGuid3, "x=%41%zz%&y=%7b!true!%7d"},
      // httplib refuses request lines over 8192 bytes with 414; this stays below.
      {"{00000000-0000-0000-0000-000000000004}", "Msg=" + std::string(7900, 'x')},
  };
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
  EXPECT_EQ(stats_.bad, std::size(cases));
}

TEST_F(LibraryServerTest, PageListsNewestFirstAndEscapes) {
  Store(kGuid1, "Msg=older");
  Get(std::string(kPage) + "?" +
      testing::StoreQueryText(kGuid2, "%3Cb%3E", "<i>", "a&b", "Msg=<script>x</script>"));
  const RawAnswer page = Get("/");
  EXPECT_EQ(page.status, 200);
  EXPECT_LT(page.body.find(kGuid2), page.body.find(kGuid1));
  EXPECT_NE(page.body.find("&lt;i&gt;"), std::string::npos);
  EXPECT_NE(page.body.find("Msg=&lt;script&gt;x&lt;/script&gt;"), std::string::npos);
  EXPECT_EQ(page.body.find("<script>"), std::string::npos);
}

TEST_F(LibraryServerTest, RefusedRequestsGetNoAnswerAndOtherPathsAreSpared) {
  Control("/_fault?refuse=2");
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const RawAnswer refused = Store(kGuid1, "r");
    EXPECT_TRUE(refused.connected);
    EXPECT_FALSE(refused.timed_out);
    EXPECT_EQ(refused.raw, "");
    EXPECT_EQ(Get("/_stats").status, 200);  // faults never touch the other paths
  }
  EXPECT_EQ(Listing(), "");
  EXPECT_TRUE(SaysTrue(Store(kGuid1, "r")));
  EXPECT_EQ(stats_.refused, 2u);
}

TEST_F(LibraryServerTest, FailedRequestsGetTheInjectedStatusAndStoreNothing) {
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

TEST_F(LibraryServerTest, DelayedAnswerOutlastsAClientLimitThenStores) {
  Control("/_fault?delay=1500&delay_count=1");
  const RawAnswer impatient = Store(kGuid1, "r", milliseconds(300));
  EXPECT_TRUE(impatient.timed_out);
  EXPECT_EQ(impatient.raw, "");
  // Only one request was delayed; the slow one finishes its store afterwards.
  const RawAnswer next = Verify(kGuid2);
  EXPECT_EQ(next.status, 200);
  EXPECT_FALSE(next.timed_out);
  for (int i = 0; i < 50 && Listing().empty(); ++i) std::this_thread::sleep_for(milliseconds(100));
  EXPECT_EQ(Listing(), kGuid1 + "\tDoe\tJane\tjane@example.org\tr\n");
}

TEST_F(LibraryServerTest, ClearingFaultsCutsAPendingDelayShort) {
  Control("/_fault?delay=60000");
  std::thread slow([this] { EXPECT_TRUE(SaysTrue(Store(kGuid1, "r", milliseconds(20000)))); });
  for (int i = 0; i < 1000 && stats_.delayed == 0; ++i) std::this_thread::sleep_for(milliseconds(10));
  EXPECT_EQ(stats_.delayed, 1u) << "the store is held";
  const auto start = std::chrono::steady_clock::now();
  Control("/_fault/clear");
  slow.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(5000));
}

TEST_F(LibraryServerTest, DroppedAcknowledgementStoresButAnswersNothing) {
  Control("/_fault?drop_ack=1");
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

TEST_F(LibraryServerTest, ClosedPortRefusesConnectionsThenReopensOnTheSamePort) {
  Store(kGuid1, "r");
  Control("/_fault?down=1000");
  const RawAnswer refused = Verify(kGuid1);
  EXPECT_FALSE(refused.connected);

  RawAnswer back;
  for (int i = 0; i < 100 && !back.connected; ++i) {
    std::this_thread::sleep_for(milliseconds(50));
    back = Verify(kGuid1);
  }
  EXPECT_TRUE(back.connected);
  EXPECT_TRUE(SaysTrue(back));
  EXPECT_EQ(server_->port(), port_);
}

TEST_F(LibraryServerTest, SecondServerCannotShareThePort) {
  LibraryServer second("127.0.0.1", port_,
                       RouteContext{kPage, store_.get(), &faults_, &stats_, nullptr});
  EXPECT_THROW(second.Start(), Exception);
}

TEST_F(LibraryServerTest, BadFaultRequestIs400) {
  EXPECT_EQ(Get("/_fault?refuse=two").status, 400);
  EXPECT_EQ(Get("/_fault?explode=1").status, 400);
  EXPECT_TRUE(SaysTrue(Store(kGuid1, "r")));
}

TEST_F(LibraryServerTest, StoredReportsSurviveARestartOnTheSameFile) {
  Store(kGuid1, "Msg=kept");
  RestartServer();
  EXPECT_TRUE(SaysTrue(Verify(kGuid1)));
  EXPECT_EQ(Listing(), kGuid1 + "\tDoe\tJane\tjane@example.org\tMsg=kept\n");
}

}  // namespace
}  // namespace reportlib
