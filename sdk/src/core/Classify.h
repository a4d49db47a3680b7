// What the answer to one SendString1 call says about the report: the verdict
// from the HRESULT and, for a refusal, the gateway's description. Plain logic
// on numbers and text, no Windows headers.
#pragma once

#include <cstdint>
#include <string_view>

#include "ZarnicClient.h"

namespace zarnic {

// HRESULTs the verdicts are made from, as Windows defines them. An HRESULT
// is 32 bits; read through Code() it compares the same wherever long is wider.
inline constexpr std::uint32_t kDispException = 0x80020009u;
inline constexpr std::uint32_t kRpcCallRejected = 0x80010001u;
inline constexpr std::uint32_t kRpcServerCallRetryLater = 0x8001010Au;

inline std::uint32_t Code(long hr) { return static_cast<std::uint32_t>(hr); }
inline bool Failed(long hr) { return (Code(hr) & 0x80000000u) != 0; }

// gateway_description: the error information's description, empty when
// none reached the client (under Wine it never does across processes).
Verdict ClassifyCall(long hr, std::string_view gateway_description);

// True for the results of a call that say the connection was gone before
// the call reached the gateway (kConnectionLost): nothing can have been
// queued, so the report may be offered again on a new connection.
bool NeverReachedGateway(long hr);

// True for the results of a call that say the connection broke while the
// call was on its way or running (kOutcomeUnknown): the gateway may have
// queued the report, so offering it again could queue it twice.
bool MayHaveReachedGateway(long hr);

// A failed CoCreateInstance: no call was made, so nothing can have been
// queued; the report waits for a connection.
inline Verdict ClassifyConnect(long hr) {
  return Failed(hr) ? Verdict::kNoGateway : Verdict::kAccepted;
}

// After this verdict the connection is of no more use: connect again before
// the next call.
inline bool ConnectionBroken(Verdict verdict) {
  return verdict == Verdict::kConnectionLost || verdict == Verdict::kOutcomeUnknown;
}

// After this verdict the next offer goes on a new connection, though this
// one still works: a copy of the gateway that does not own the queue (it
// runs beside the owner) or that is ending refuses every call on the objects
// it handed out as "not available", while COM hands a new connection to the
// copy that owns the queue. An unexplained refusal may be the same one with
// its reason lost between processes.
inline bool OfferElsewhere(Verdict verdict) {
  return verdict == Verdict::kNotReady || verdict == Verdict::kUnexplained;
}

// Send()'s only repeat: a kept connection may have outlived its gateway
// (ended, restarted since), and a call that never reached it is made once
// more on a new connection. A call on a fresh connection is not repeated.
inline bool SendOnceMore(Verdict verdict, bool connection_was_kept) {
  return connection_was_kept && verdict == Verdict::kConnectionLost;
}

}  // namespace zarnic
