#include "faults/FaultControl.h"

#include <gtest/gtest.h>

namespace reportlib {
namespace {

using Params = std::multimap<std::string, std::string>;

TEST(ApplyFaultRequestTest, ArmsTheNamedFaults) {
  struct Case {
    Params params;
    std::string plan;  // FaultPlan::Describe() afterwards
    int down_ms;
  } cases[] = {
      {{}, "refuse 0\nfail 0\nstatus 500\ndelay 0\ndelay_count 0\ndrop_ack 0\n", 0},
      {{{"refuse", "2"}}, "refuse 2\nfail 0\nstatus 500\ndelay 0\ndelay_count 0\ndrop_ack 0\n", 0},
      {{{"fail", "3"}}, "refuse 0\nfail 3\nstatus 500\ndelay 0\ndelay_count 0\ndrop_ack 0\n", 0},
      {{{"fail", "all"}, {"status", "503"}},
       "refuse 0\nfail -1\nstatus 503\ndelay 0\ndelay_count 0\ndrop_ack 0\n",
       0},
      {{{"delay", "2500"}},
       "refuse 0\nfail 0\nstatus 500\ndelay 2500\ndelay_count -1\ndrop_ack 0\n",
       0},
      {{{"delay", "10"}, {"delay_count", "4"}},
       "refuse 0\nfail 0\nstatus 500\ndelay 10\ndelay_count 4\ndrop_ack 0\n",
       0},
      {{{"drop_ack", "1"}, {"down", "700"}},
       "refuse 0\nfail 0\nstatus 500\ndelay 0\ndelay_count 0\ndrop_ack 1\n",
       700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plan);
    FaultPlan plan;
    const FaultRequest request = ApplyFaultRequest(c.params, plan);
    EXPECT_EQ(request.error, "");
    EXPECT_EQ(request.down_ms, c.down_ms);
    EXPECT_EQ(plan.Describe(), c.plan);
  }
}

TEST(ApplyFaultRequestTest, BadRequestsChangeNothing) {
  const Params cases[] = {
      {{"refuse", "2"}, {"bogus", "1"}},
      {{"refuse", "-1"}},
      {{"refuse", ""}},
      {{"fail", "1x"}},
      {{"fail", "1"}, {"status", "99"}},
      {{"fail", "1"}, {"status", "600"}},
      {{"status", "503"}},
      {{"delay_count", "2"}},
      {{"delay", "all"}},
      {{"down", "9999999999"}},
  };
  for (const Params& params : cases) {
    SCOPED_TRACE(params.begin()->first + "=" + params.begin()->second);
    FaultPlan plan;
    const std::string before = plan.Describe();
    EXPECT_NE(ApplyFaultRequest(params, plan).error, "");
    EXPECT_EQ(plan.Describe(), before);
  }
}

TEST(FaultPlanTest, RefusalsComeBeforeFailuresAndDelaysRideAlong) {
  FaultPlan plan;
  plan.Refuse(1);
  plan.Fail(2, 503);
  plan.Delay(40, 2);
  plan.DropAcknowledgements(1);

  struct Step {
    int delay_ms;
    bool refuse;
    int fail_status;
  } steps[] = {{40, true, 0}, {40, false, 503}, {0, false, 503}, {0, false, 0}};
  for (const Step& step : steps) {
    const FaultPlan::Decision decision = plan.TakeForRequest();
    EXPECT_EQ(decision.delay_ms, step.delay_ms);
    EXPECT_EQ(decision.refuse, step.refuse);
    EXPECT_EQ(decision.fail_status, step.fail_status);
  }
  // Only store requests take the dropped acknowledgement, so it is still armed.
  EXPECT_TRUE(plan.TakeDropAcknowledgement());
  EXPECT_FALSE(plan.TakeDropAcknowledgement());
}

TEST(FaultPlanTest, EveryRequestLastsUntilCleared) {
  FaultPlan plan;
  plan.Fail(FaultPlan::kEveryRequest, 500);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(plan.TakeForRequest().fail_status, 500);
  plan.Clear();
  EXPECT_EQ(plan.TakeForRequest().fail_status, 0);
}

}  // namespace
}  // namespace reportlib
