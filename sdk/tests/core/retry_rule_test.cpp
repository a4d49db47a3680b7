// The kit's retry rule, result code by result code: what Send() and Post()'s
// worker make of each answer COM can give. A report is offered again only
// when the answer rules out that the gateway queued it; an answer that
// leaves it open is never repeated and is counted on its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/Classify.h"
#include "core/DeliveryRules.h"
#include "printers.h"

namespace {

using zarnic::Action;
using zarnic::DeliveryRules;
using zarnic::Step;
using zarnic::Verdict;

constexpr long HResult(unsigned long value) { return static_cast<long>(value); }

// Where the code comes from: CoCreateInstance, or the SendString1 call.
enum class From { kCreate, kCall };

// What Post()'s worker makes of a report when every attempt for it ends
// with the same answer: how many calls it gets, the figure it ends in, and
// where it is offered again ("same" or "new" connection, "-" never).
struct Fate {
  int calls;
  std::string counted;
  std::string again_on = "-";
};

zarnic::RetryTimes QuickRetryTimes() {
  zarnic::RetryTimes times;
  times.not_ready_window_ms = 1000;
  times.first_pause_ms = 50;
  times.max_pause_ms = 200;
  return times;
}

Fate WorkerFate(From from, Verdict verdict, bool first_on_connection) {
  DeliveryRules rules(QuickRetryTimes());
  std::uint64_t now_ms = 0;
  if (from == From::kCreate) {
    // The report waits for a connection, however long that takes.
    for (int attempt = 0; attempt < 50; ++attempt) {
      if (rules.AfterConnectFailure().action != Action::kReconnect) return {0, "given up"};
    }
    return {0, "waiting"};
  }
  rules.Connected();
  if (!first_on_connection) rules.AfterCall(Verdict::kAccepted, now_ms);
  std::string again_on = "-";
  for (int calls = 1; calls <= 50; ++calls) {
    const Step step = rules.AfterCall(verdict, now_ms);
    switch (step.action) {
      case Action::kDelivered:
        return {calls, "delivered", again_on};
      case Action::kGiveUp:
        return {calls, "refused", again_on};
      case Action::kInDoubt:
        return {calls, "in doubt", again_on};
      case Action::kOfferAgain:
        again_on = "same";
        now_ms += step.pause_ms;
        break;
      case Action::kReconnect:
        again_on = "new";
        now_ms += step.pause_ms;
        rules.Connected();
        break;
    }
  }
  return {-1, "offered without end", again_on};
}

TEST(RetryRuleTest, EachResultCodeRetriedOnlyWhenTheCallCannotHaveRun) {
  // calls: how many calls Post()'s worker makes for a report that gets this
  // answer every time (1: never offered again; 8: offered again until the
  // 1 s window of these times has passed; 3: kMaxLossesPerReport), and
  // again_on: on which connection it offers the report again.
  // send_once_more: Send() on a kept connection makes the call once more on
  // a new one. send_next_new: Send()'s next call goes on a new connection.
  struct Case {
    const char* name;
    From from;
    long hr;
    const char* description;
    bool first_on_connection;
    Verdict verdict;
    bool send_once_more;
    bool send_next_new;
    int calls;
    const char* counted;
    const char* again_on;
  } const cases[] = {
      {"S_OK: queued", From::kCall, 0, "", false, Verdict::kAccepted, false, false, 1, "delivered",
       "-"},
      // Nothing queued; the copy that refused may refuse every call on its
      // objects, so the report goes on a new connection (to the owner).
      {"not available yet", From::kCall, HResult(0x80020009),
       "The report queue is not available yet; please try again.", false, Verdict::kNotReady, false,
       true, 8, "refused", "new"},
      {"not available: a copy that does not own the queue", From::kCall, HResult(0x80020009),
       "(TZarnicImpl::SendString1) The report queue is not available: another copy of the COM "
       "Gateway owns it.",
       false, Verdict::kNotReady, false, true, 8, "refused", "new"},
      {"not available, first call on the connection", From::kCall, HResult(0x80020009),
       "(TZarnicImpl::SendString1) The report queue is not available: another copy of the COM "
       "Gateway owns it.",
       true, Verdict::kNotReady, false, true, 8, "refused", "new"},
      {"too long", From::kCall, HResult(0x80020009), "The report is too long to be sent.", false,
       Verdict::kTooLong, false, false, 1, "refused", "-"},
      {"queue full", From::kCall, HResult(0x80020009), "The report queue is full.", false,
       Verdict::kQueueFull, false, false, 1, "refused", "-"},
      {"another refusal", From::kCall, HResult(0x80020009), "(TMessageQueue::AddMessage) cannot write",
       false, Verdict::kRefused, false, false, 1, "refused", "-"},
      // Perhaps "not available" with its reason lost between processes.
      {"refusal without a reason, after a report was taken", From::kCall, HResult(0x80020009), "", false,
       Verdict::kUnexplained, false, true, 1, "refused", "-"},
      {"refusal without a reason, first call on the connection", From::kCall, HResult(0x80020009), "",
       true, Verdict::kUnexplained, false, true, 8, "refused", "new"},
      // The message filter turned the call away before it was dispatched.
      {"RPC_E_CALL_REJECTED", From::kCall, HResult(0x80010001), "", false, Verdict::kBusy, false, false,
       8, "refused", "same"},
      {"RPC_E_SERVERCALL_RETRYLATER", From::kCall, HResult(0x8001010A), "", false, Verdict::kBusy, false,
       false, 8, "refused", "same"},
      // Gone before the call reached the gateway: offered again.
      {"RPC_S_SERVER_UNAVAILABLE", From::kCall, HResult(0x800706BA), "", false, Verdict::kConnectionLost,
       true, true, 3, "refused", "new"},
      {"RPC_S_CALL_FAILED_DNE", From::kCall, HResult(0x800706BF), "", false, Verdict::kConnectionLost,
       true, true, 3, "refused", "new"},
      {"RPC_E_SERVER_DIED_DNE", From::kCall, HResult(0x80010012), "", false, Verdict::kConnectionLost,
       true, true, 3, "refused", "new"},
      {"RPC_E_DISCONNECTED", From::kCall, HResult(0x80010108), "", false, Verdict::kConnectionLost, true,
       true, 3, "refused", "new"},
      {"CO_E_OBJNOTCONNECTED", From::kCall, HResult(0x800401FD), "", false, Verdict::kConnectionLost,
       true, true, 3, "refused", "new"},
      // The gateway may have queued it before the connection broke.
      {"RPC_E_SERVER_DIED", From::kCall, HResult(0x80010007), "", false, Verdict::kOutcomeUnknown, false,
       true, 1, "in doubt", "-"},
      {"RPC_S_CALL_FAILED", From::kCall, HResult(0x800706BE), "", false, Verdict::kOutcomeUnknown, false,
       true, 1, "in doubt", "-"},
      // A closed channel that COM does not date: left open, the connection renewed.
      {"E_HANDLE", From::kCall, HResult(0x80070006), "", false, Verdict::kOutcomeUnknown, false, true, 1,
       "in doubt", "-"},
      // Other failures of the call: given up, never repeated.
      {"E_OUTOFMEMORY", From::kCall, HResult(0x8007000E), "", false, Verdict::kRefused, false, false, 1,
       "refused", "-"},
      {"E_ACCESSDENIED", From::kCall, HResult(0x80070005), "", false, Verdict::kRefused, false, false, 1,
       "refused", "-"},
      // No object, so no call: the report waits while connection attempts go on.
      {"REGDB_E_CLASSNOTREG on create", From::kCreate, HResult(0x80040154), "", true,
       Verdict::kNoGateway, false, false, 0, "waiting", "-"},
      {"CO_E_SERVER_EXEC_FAILURE on create", From::kCreate, HResult(0x80080005), "", true,
       Verdict::kNoGateway, false, false, 0, "waiting", "-"},
      {"CO_E_NOTINITIALIZED on create", From::kCreate, HResult(0x800401F0), "", true,
       Verdict::kNoGateway, false, false, 0, "waiting", "-"},
      {"RPC_S_SERVER_UNAVAILABLE on create", From::kCreate, HResult(0x800706BA), "", true,
       Verdict::kNoGateway, false, false, 0, "waiting", "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Verdict verdict = c.from == From::kCreate ? zarnic::ClassifyConnect(c.hr)
                                                    : zarnic::ClassifyCall(c.hr, c.description);
    EXPECT_EQ(verdict, c.verdict);
    EXPECT_EQ(zarnic::SendOnceMore(verdict, /*connection_was_kept=*/true), c.send_once_more);
    EXPECT_FALSE(zarnic::SendOnceMore(verdict, /*connection_was_kept=*/false))
        << "a call on a fresh connection is never repeated";
    EXPECT_EQ(zarnic::ConnectionBroken(verdict) || zarnic::OfferElsewhere(verdict),
              c.send_next_new);
    const Fate fate = WorkerFate(c.from, verdict, c.first_on_connection);
    EXPECT_EQ(fate.calls, c.calls);
    EXPECT_EQ(fate.counted, c.counted);
    EXPECT_EQ(fate.again_on, c.again_on);
  }
}

}  // namespace
