#include "Classify.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace zarnic {

namespace {

bool Contains(std::string_view text, std::string_view part) {
  const auto found =
      std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
      });
  return found != text.end();
}

// The gateway's refusals name their reason in words; these are the words
// its descriptions use (README.txt lists them).
Verdict FromDescription(std::string_view description) {
  if (Contains(description, "not available")) return Verdict::kNotReady;
  if (Contains(description, "too long")) return Verdict::kTooLong;
  if (Contains(description, "queue is full")) return Verdict::kQueueFull;
  return Verdict::kRefused;
}

}  // namespace

// Each code on what COM and RPC document for it. Only a result that rules
// out the call's running on the gateway lets a report be offered again.
bool NeverReachedGateway(long hr) {
  switch (Code(hr)) {
    case 0x800706BA:  // RPC_S_SERVER_UNAVAILABLE: the gateway's process could not be reached
    case 0x800706BF:  // RPC_S_CALL_FAILED_DNE: failed, "execution on the server did not start"
    case 0x80010012:  // RPC_E_SERVER_DIED_DNE: the server vanished, "the call did not execute"
    case 0x80010108:  // RPC_E_DISCONNECTED: the object was cut off from its clients before
                      // this call; a call already dispatched would have been answered
    case 0x800401FD:  // CO_E_OBJNOTCONNECTED: the proxy has no object; nothing was sent
      return true;
    default:
      return false;
  }
}

bool MayHaveReachedGateway(long hr) {
  switch (Code(hr)) {
    case 0x80010007:  // RPC_E_SERVER_DIED: the server vanished, "the call may have executed"
    case 0x800706BE:  // RPC_S_CALL_FAILED: "execution ... on the server may have started"
    case 0x80070006:  // E_HANDLE: a proxy whose channel has closed; nothing says when it did
      return true;
    default:
      return false;
  }
}

Verdict ClassifyCall(long hr, std::string_view gateway_description) {
  if (!Failed(hr)) return Verdict::kAccepted;
  if (Code(hr) == kDispException) {
    return gateway_description.empty() ? Verdict::kUnexplained
                                       : FromDescription(gateway_description);
  }
  if (Code(hr) == kRpcCallRejected || Code(hr) == kRpcServerCallRetryLater) return Verdict::kBusy;
  if (NeverReachedGateway(hr)) return Verdict::kConnectionLost;
  if (MayHaveReachedGateway(hr)) return Verdict::kOutcomeUnknown;
  return Verdict::kRefused;
}

const char* VerdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::kAccepted:
      return "accepted";
    case Verdict::kNotReady:
      return "not ready";
    case Verdict::kTooLong:
      return "too long";
    case Verdict::kQueueFull:
      return "queue full";
    case Verdict::kUnexplained:
      return "refused without a reason";
    case Verdict::kRefused:
      return "refused";
    case Verdict::kBusy:
      return "busy";
    case Verdict::kConnectionLost:
      return "connection lost";
    case Verdict::kOutcomeUnknown:
      return "may have been taken";
    case Verdict::kNoGateway:
      return "no gateway";
  }
  return "unknown";
}

}  // namespace zarnic
