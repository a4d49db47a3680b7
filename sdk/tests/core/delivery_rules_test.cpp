#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/DeliveryRules.h"
#include "core/IdleWait.h"
#include "printers.h"

namespace {

using zarnic::Action;
using zarnic::DeliveryRules;
using zarnic::RetryTimes;
using zarnic::Step;
using zarnic::Verdict;

// One event in the life of the worker, and the step the rules must answer.
struct Event {
  enum Kind { kConnected, kConnectFailed, kCall } kind;
  Verdict verdict = Verdict::kAccepted;
  std::uint64_t now_ms = 0;
  Action action = Action::kDelivered;
  std::uint32_t pause_ms = 0;
};

Event Connected() { return {Event::kConnected}; }
Event ConnectFailed(std::uint32_t pause) {
  return {Event::kConnectFailed, Verdict::kNoGateway, 0, Action::kReconnect, pause};
}
Event Call(Verdict verdict, std::uint64_t now, Action action, std::uint32_t pause = 0) {
  return {Event::kCall, verdict, now, action, pause};
}

RetryTimes Times() {
  RetryTimes times;
  times.not_ready_window_ms = 1000;
  times.first_pause_ms = 50;
  times.max_pause_ms = 200;
  times.first_reconnect_pause_ms = 100;
  times.max_reconnect_pause_ms = 400;
  return times;
}

TEST(DeliveryRulesTest, Scenarios) {
  constexpr auto kV = Verdict::kAccepted;
  struct Case {
    const char* name;
    std::vector<Event> events;
  } const cases[] = {
      {"taken reports go on",
       {Connected(), Call(kV, 0, Action::kDelivered), Call(kV, 1, Action::kDelivered)}},
      {"not ready: offered again on a new connection with growing pauses, given up after the "
       "window",
       {Connected(), Call(Verdict::kNotReady, 0, Action::kReconnect, 50),
        Call(Verdict::kNotReady, 50, Action::kReconnect, 100),
        Call(Verdict::kNotReady, 150, Action::kReconnect, 200),
        Call(Verdict::kNotReady, 350, Action::kReconnect, 200),
        Call(Verdict::kNotReady, 999, Action::kReconnect, 200),
        Call(Verdict::kNotReady, 1000, Action::kGiveUp)}},
      {"the window starts again for the next report",
       {Connected(), Call(Verdict::kNotReady, 0, Action::kReconnect, 50),
        Call(Verdict::kNotReady, 1000, Action::kGiveUp),
        Call(Verdict::kNotReady, 1500, Action::kReconnect, 50),
        Call(Verdict::kNotReady, 2499, Action::kReconnect, 100)}},
      {"not ready, then taken: the next report starts afresh",
       {Connected(), Call(Verdict::kNotReady, 0, Action::kReconnect, 50),
        Call(Verdict::kNotReady, 50, Action::kReconnect, 100), Call(kV, 150, Action::kDelivered),
        Call(Verdict::kNotReady, 5000, Action::kReconnect, 50)}},
      {"not ready on each new connection: the pauses and the window go on, not afresh",
       {Connected(), Call(Verdict::kNotReady, 0, Action::kReconnect, 50), Connected(),
        Call(Verdict::kNotReady, 50, Action::kReconnect, 100), Connected(),
        Call(Verdict::kNotReady, 150, Action::kReconnect, 200), Connected(),
        Call(Verdict::kNotReady, 1000, Action::kGiveUp)}},
      {"not ready, then taken on the new connection (the copy that owns the queue)",
       {Connected(), Call(Verdict::kNotReady, 0, Action::kReconnect, 50), Connected(),
        Call(kV, 50, Action::kDelivered), Call(kV, 60, Action::kDelivered)}},
      {"not ready, and the new connection cannot be made: the report waits for one",
       {Connected(), Call(Verdict::kNotReady, 0, Action::kReconnect, 50), ConnectFailed(100),
        ConnectFailed(200), Connected(), Call(kV, 350, Action::kDelivered)}},
      {"busy is offered again like not ready, on the same connection",
       {Connected(), Call(Verdict::kBusy, 0, Action::kOfferAgain, 50),
        Call(Verdict::kBusy, 1000, Action::kGiveUp)}},
      {"refusals for good are given up at once",
       {Connected(), Call(Verdict::kTooLong, 0, Action::kGiveUp),
        Call(Verdict::kQueueFull, 0, Action::kGiveUp), Call(Verdict::kRefused, 0, Action::kGiveUp),
        Call(kV, 0, Action::kDelivered)}},
      {"unexplained before anything was taken: maybe starting up, offered again",
       {Connected(), Call(Verdict::kUnexplained, 0, Action::kReconnect, 50),
        Call(Verdict::kUnexplained, 50, Action::kReconnect, 100),
        Call(kV, 150, Action::kDelivered)}},
      {"unexplained after a report was taken on this connection: given up at once",
       {Connected(), Call(kV, 0, Action::kDelivered),
        Call(Verdict::kUnexplained, 10, Action::kGiveUp), Call(kV, 20, Action::kDelivered)}},
      {"unexplained and never taken: bounded by the window",
       {Connected(), Call(Verdict::kUnexplained, 0, Action::kReconnect, 50),
        Call(Verdict::kUnexplained, 1000, Action::kGiveUp)}},
      {"a new connection forgets what the old one took",
       {Connected(), Call(kV, 0, Action::kDelivered),
        Call(Verdict::kConnectionLost, 10, Action::kReconnect, 100), Connected(),
        Call(Verdict::kUnexplained, 20, Action::kReconnect, 50)}},
      {"no gateway: connection attempts with growing pauses, reset once a report is taken",
       {ConnectFailed(100), ConnectFailed(200), ConnectFailed(400), ConnectFailed(400), Connected(),
        Call(kV, 0, Action::kDelivered), ConnectFailed(100)}},
      {"a lost connection is made again and the report offered again",
       {Connected(), Call(Verdict::kConnectionLost, 0, Action::kReconnect, 100), Connected(),
        Call(kV, 100, Action::kDelivered)}},
      {"a call that may have reached the gateway: in doubt, never offered again",
       {Connected(), Call(Verdict::kNotReady, 0, Action::kReconnect, 50),
        Call(Verdict::kOutcomeUnknown, 50, Action::kInDoubt), Connected(),
        Call(Verdict::kNotReady, 60, Action::kReconnect, 50)}},
      {"a report that loses the connection every time is given up",
       {Connected(), Call(Verdict::kConnectionLost, 0, Action::kReconnect, 100), Connected(),
        Call(Verdict::kConnectionLost, 100, Action::kReconnect, 200), Connected(),
        Call(Verdict::kConnectionLost, 300, Action::kGiveUp), Connected(),
        Call(Verdict::kConnectionLost, 400, Action::kReconnect, 400)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeliveryRules rules(Times());
    int index = 0;
    for (const Event& event : c.events) {
      SCOPED_TRACE(index++);
      if (event.kind == Event::kConnected) {
        rules.Connected();
        continue;
      }
      const Step step = event.kind == Event::kConnectFailed
                            ? rules.AfterConnectFailure()
                            : rules.AfterCall(event.verdict, event.now_ms);
      EXPECT_EQ(step.action, event.action);
      EXPECT_EQ(step.pause_ms, event.pause_ms);
    }
  }
}

TEST(IdleWaitTest, PollsWhileReportsComeAndSleepsWhenQuiet) {
  EXPECT_EQ(zarnic::IdleWaitMs(0), zarnic::kPollMs);
  EXPECT_EQ(zarnic::IdleWaitMs(zarnic::kQuietMs - 1), zarnic::kPollMs);
  EXPECT_EQ(zarnic::IdleWaitMs(zarnic::kQuietMs), zarnic::kUntilWoken);
}

}  // namespace
