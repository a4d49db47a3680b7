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

// True for the results of a call or connection attempt that say the
// gateway's process or the way to it is gone (RPC_E_DISCONNECTED,
// RPC_S_SERVER_UNAVAILABLE, ...): connect again.
bool IsConnectionLost(long hr);

}  // namespace zarnic
