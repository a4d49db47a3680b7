#include "DeliveryRules.h"

#include <algorithm>

namespace zarnic {

void DeliveryRules::Connected() { taken_on_connection_ = false; }

std::uint32_t DeliveryRules::NextReconnectPause() {
  reconnect_pause_ms_ = reconnect_pause_ms_ == 0
                            ? times_.first_reconnect_pause_ms
                            : std::min(reconnect_pause_ms_ * 2, times_.max_reconnect_pause_ms);
  return reconnect_pause_ms_;
}

Step DeliveryRules::AfterConnectFailure() { return {Action::kReconnect, NextReconnectPause()}; }

Step DeliveryRules::NextReport(Action action) {
  refused_before_ = false;
  pause_ms_ = 0;
  losses_ = 0;
  return {action, 0};
}

Step DeliveryRules::OfferAgainWithin(std::uint64_t now_ms, Action action) {
  if (!refused_before_) {
    refused_before_ = true;
    first_refusal_ms_ = now_ms;
  }
  if (now_ms - first_refusal_ms_ >= times_.not_ready_window_ms) return NextReport(Action::kGiveUp);
  pause_ms_ = pause_ms_ == 0 ? times_.first_pause_ms : std::min(pause_ms_ * 2, times_.max_pause_ms);
  return {action, pause_ms_};
}

Step DeliveryRules::AfterCall(Verdict verdict, std::uint64_t now_ms) {
  switch (verdict) {
    case Verdict::kAccepted:
      taken_on_connection_ = true;
      reconnect_pause_ms_ = 0;
      return NextReport(Action::kDelivered);
    case Verdict::kNotReady:
      return OfferAgainWithin(now_ms, Action::kReconnect);
    case Verdict::kBusy:  // the message filter turned it away: the same copy takes it later
      return OfferAgainWithin(now_ms, Action::kOfferAgain);
    case Verdict::kUnexplained:
      if (taken_on_connection_) return NextReport(Action::kGiveUp);
      return OfferAgainWithin(now_ms, Action::kReconnect);
    case Verdict::kConnectionLost:
    case Verdict::kNoGateway:
      if (++losses_ >= kMaxLossesPerReport) return NextReport(Action::kGiveUp);
      return {Action::kReconnect, NextReconnectPause()};
    case Verdict::kOutcomeUnknown:
      return NextReport(Action::kInDoubt);
    case Verdict::kTooLong:
    case Verdict::kQueueFull:
    case Verdict::kRefused:
      break;
  }
  return NextReport(Action::kGiveUp);
}

}  // namespace zarnic
