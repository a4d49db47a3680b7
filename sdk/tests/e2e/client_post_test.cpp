// The kit's client against the real gateway under Wine: Post() starts the
// gateway through COM when none runs and delivers everything in order once
// it is up, gives up a report the gateway refuses for good (counted, not
// offered again and again), and connects again after the gateway ended.
// Under Wine the gateway's descriptions do not cross the process boundary,
// so these runs take the rules' path for refusals without a reason.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "ZarnicClient.h"
#include "support/Gateway.h"

namespace {

using Entries = std::vector<std::string>;
using std::chrono::seconds;

// Far longer than any one test may take: a report offered again until the
// window ends would show as a Flush() that does not finish in time.
zarnic::ClientOptions PatientOptions() {
  zarnic::ClientOptions options;
  options.not_ready_window = seconds(300);
  return options;
}

class KitPostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(gateway_.RunToEnd({L"/RegServer"}).exit_code, 0u);
    ASSERT_TRUE(gateway_.RunningProcesses().empty());
  }
  void TearDown() override { gateway_.StopAll(); }

  static Entries Posts(const std::vector<std::string>& reports) {
    Entries entries;
    for (const std::string& report : reports) entries.push_back("POST:" + report);
    return entries;
  }

  e2e::GatewayCopy gateway_{L"kit post"};
};

TEST_F(KitPostTest, PostWithNoGatewayRunningDeliversEverythingOnceItIsUp) {
  std::vector<std::string> reports;
  {
    zarnic::Client client(PatientOptions());
    for (int i = 1; i <= 20; ++i) {
      reports.push_back("vReport=kit-post-" + std::to_string(i) + "&vMap=c1a0");
      ASSERT_TRUE(client.Post(reports.back()));
    }
    ASSERT_TRUE(client.Flush(seconds(60)));
    const zarnic::PostCounts counts = client.Counts();
    EXPECT_EQ(counts.posted, 20u);
    EXPECT_EQ(counts.delivered, 20u);
    EXPECT_EQ(counts.refused, 0u);
    EXPECT_EQ(counts.dropped, 0u);
    EXPECT_EQ(counts.waiting, 0u);
    EXPECT_EQ(gateway_.RunningProcesses().size(), 1u) << "COM started one gateway";
    std::cout << "[ info ] last failure on the way: 0x" << std::hex << counts.last_failure.hr
              << std::dec << " " << zarnic::VerdictName(counts.last_failure.verdict) << ": "
              << counts.last_failure.description << "\n";
  }
  EXPECT_EQ(gateway_.QueueEntries(), Posts(reports)) << "every report once, in order";
}

TEST_F(KitPostTest, ReportRefusedForGoodIsCountedAndTheRestGoOn) {
  zarnic::Client client(PatientOptions());
  // Longer than any request to the library may be.
  const std::string too_long = "vNote=" + std::string(12000, 'x');
  ASSERT_TRUE(client.Post("vReport=kit-before"));
  ASSERT_TRUE(client.Post(too_long));
  ASSERT_TRUE(client.Post("vReport=kit-after"));
  ASSERT_TRUE(client.Flush(seconds(60)))
      << "the refused report is not offered until the window ends";

  const zarnic::PostCounts counts = client.Counts();
  EXPECT_EQ(counts.delivered, 2u);
  EXPECT_EQ(counts.refused, 1u);
  EXPECT_EQ(counts.last_refusal.hr, static_cast<long>(DISP_E_EXCEPTION));
  // Windows carries the gateway's reason across; Wine does not.
  EXPECT_TRUE(counts.last_refusal.verdict == zarnic::Verdict::kTooLong ||
              counts.last_refusal.verdict == zarnic::Verdict::kUnexplained)
      << counts.last_refusal.description;
  EXPECT_FALSE(counts.last_refusal.description.empty());
  EXPECT_EQ(gateway_.QueueEntries(), Posts({"vReport=kit-before", "vReport=kit-after"}));
}

TEST_F(KitPostTest, ConnectsAgainAfterTheGatewayEnded) {
  zarnic::Client client(PatientOptions());
  ASSERT_TRUE(client.Post("vReport=kit-first-gateway"));
  ASSERT_TRUE(client.Flush(seconds(60)));
  ASSERT_EQ(gateway_.RunningProcesses().size(), 1u);

  // The playtester closes the gateway while the game runs on.
  EXPECT_TRUE(gateway_.StopAll());
  ASSERT_TRUE(gateway_.RunningProcesses().empty());

  ASSERT_TRUE(client.Post("vReport=kit-second-gateway"));
  ASSERT_TRUE(client.Flush(seconds(60))) << client.Counts().last_failure.description;
  const zarnic::PostCounts counts = client.Counts();
  EXPECT_EQ(counts.delivered, 2u);
  EXPECT_EQ(counts.refused, 0u);
  EXPECT_EQ(counts.in_doubt, 0u) << "the gateway had ended before the call";
  std::cout << "[ info ] what the ended gateway's connection answered: 0x" << std::hex
            << counts.last_failure.hr << std::dec << " "
            << zarnic::VerdictName(counts.last_failure.verdict) << "\n";
  EXPECT_EQ(gateway_.RunningProcesses().size(), 1u) << "COM started the gateway again";
  EXPECT_EQ(gateway_.QueueEntries(),
            Posts({"vReport=kit-first-gateway", "vReport=kit-second-gateway"}));
}

}  // namespace
