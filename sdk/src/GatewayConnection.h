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

  // Connected and not retired: the next call may go on this object.
  bool Ready() const { return zarnic_ != nullptr && !retired_; }
  // CoCreateInstance(CLSID_Zarnic, CLSCTX_LOCAL_SERVER), then the old object
  // (if any) is released: a copy that COM started ends when its last client
  // lets go, and must not end in between when the new object is its own. On
  // failure the result says why (verdict kNoGateway) and no object is kept.
  SendResult Connect();
  // The next call goes on a new object (OfferElsewhere); this one is kept
  // until Connect() has made that one.
  void Retire() { retired_ = zarnic_ != nullptr; }
  // One SendString1 call; the report's full length goes out, NULs included.
  // At most kLongestReport units.
  SendResult Send(std::wstring_view report);
  // Releases the object (the gateway may end when it has no clients left).
  void Drop();
  // Forgets the object without releasing it: for a thread outside its
  // apartment, where a release is not allowed. COM reclaims it when its
  // apartment ends.
  void Abandon() {
    zarnic_ = nullptr;
    retired_ = false;
  }

 private:
  IZarnic* zarnic_ = nullptr;
  bool retired_ = false;
};

}  // namespace zarnic
