// One connection to the gateway: a Zarnic object in the gateway's process,
// made through COM (which starts the gateway when none runs), and the
// SendString1 call on it with its result read as a SendResult. Belongs to
// the apartment (thread) that connected it.
#pragma once

#include <string_view>

#include "WinHeaders.h"
#include "Zarnic.h"
#include "ZarnicClient.h"

namespace zarnic {

class GatewayConnection {
 public:
  GatewayConnection() = default;
  ~GatewayConnection() { Drop(); }
  GatewayConnection(const GatewayConnection&) = delete;
  GatewayConnection& operator=(const GatewayConnection&) = delete;

  bool Connected() const { return zarnic_ != nullptr; }
  // CoCreateInstance(CLSID_Zarnic, CLSCTX_LOCAL_SERVER). On failure the
  // result says why (verdict kNoGateway).
  SendResult Connect();
  // One SendString1 call; the report's full length goes out, NULs included.
  // At most kLongestReport units.
  SendResult Send(std::wstring_view report);
  // Releases the object (the gateway may end when it has no clients left).
  void Drop();
  // Forgets the object without releasing it: for a thread outside its
  // apartment, where a release is not allowed. COM reclaims it when its
  // apartment ends.
  void Abandon() { zarnic_ = nullptr; }

 private:
  IZarnic* zarnic_ = nullptr;
};

}  // namespace zarnic
