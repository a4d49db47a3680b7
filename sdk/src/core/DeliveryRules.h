// The Post worker's rules: what to do with the report at the front of the
// buffer after each call or connection attempt. Plain logic, times in
// milliseconds passed in (never read from a clock), so every rule is tested
// as a table.
//
// Why these rules:
// - A refusal that says "not ready" queued nothing: the report is offered
//   again, with a growing pause, until not_ready_window has passed since its
//   first refusal; then it is given up and counted. Each offer goes on a new
//   connection: the copy that refused may be one that does not own the queue
//   and refuses every call on its objects, while a new connection reaches
//   the owner.
// - Refusals for good (too long, queue full, any other described refusal or
//   failed call) are given up at once and counted: offering them again cannot
//   help, and after an unknown failure it could queue the report twice.
// - Error information does not cross processes everywhere (Wine), so a
//   refusal may come without its reason. Before the connection has taken any
//   report it is most likely the gateway starting up or a copy that does
//   not own the queue: treated as "not ready" (bounded by the window). Once the connection has
//   taken a report, the gateway is ready, so the refusal concerns this report: given up at once.
// - A connection found gone before the call reached the gateway is made
//   again (with a growing pause) and the report offered again; a report that
//   loses the connection kMaxLossesPerReport times is given up, so a gateway
//   that keeps ending cannot stall the rest.
// - A connection that broke while the call was on its way or running leaves
//   the report's fate open: the gateway may have queued it before it died.
//   Offering it again could queue it twice, so it is taken out and counted
//   on its own (in doubt); the next report goes on a new connection.
// - While no connection can be made at all, the reports wait in the buffer;
//   attempts continue with a growing pause up to max_reconnect_pause_ms.
#pragma once

#include <cstdint>

#include "ZarnicClient.h"

namespace zarnic {

struct RetryTimes {
  std::uint32_t not_ready_window_ms = 15000;
  std::uint32_t first_pause_ms = 50;
  std::uint32_t max_pause_ms = 1000;  // between offers of a refused report
  std::uint32_t first_reconnect_pause_ms = 100;
  std::uint32_t max_reconnect_pause_ms = 2000;  // between connection attempts
};

inline constexpr int kMaxLossesPerReport = 3;

enum class Action {
  kDelivered,   // take the report out of the buffer: the gateway has it
  kGiveUp,      // take it out and count it as refused
  kInDoubt,     // take it out and count it as in doubt: it may have been queued
  kOfferAgain,  // keep it; after pause_ms offer it again on the same connection
  kReconnect,   // keep it; after pause_ms offer it again on a new connection
};

struct Step {
  Action action = Action::kDelivered;
  std::uint32_t pause_ms = 0;
};

class DeliveryRules {
 public:
  explicit DeliveryRules(const RetryTimes& times = RetryTimes()) : times_(times) {}

  // A connection was made: nothing taken on it yet.
  void Connected();
  // Connecting failed (CoCreateInstance): wait, then try again.
  Step AfterConnectFailure();
  // The call for the front report ended with this verdict at now_ms.
  Step AfterCall(Verdict verdict, std::uint64_t now_ms);

 private:
  // Offers the report again (action) until the not-ready window has passed.
  Step OfferAgainWithin(std::uint64_t now_ms, Action action);
  Step NextReport(Action action);
  std::uint32_t NextReconnectPause();

  RetryTimes times_;
  bool taken_on_connection_ = false;
  // The front report's history: first refusal, pause before its next offer,
  // connections it lost.
  bool refused_before_ = false;
  std::uint64_t first_refusal_ms_ = 0;
  std::uint32_t pause_ms_ = 0;
  int losses_ = 0;
  std::uint32_t reconnect_pause_ms_ = 0;
};

}  // namespace zarnic
