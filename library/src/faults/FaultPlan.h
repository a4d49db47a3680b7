// Faults the library injects into requests on its page, for tests of the
// gateway's upload: refused requests, failed requests, slow answers and lost
// acknowledgements. (A closed port is the server's job: LibraryServer::GoDown.)
//
// Each fault is armed with a count and consumed one per request on the page.
// Per request: an armed delay is taken first; then a refusal, else a failure.
// A dropped acknowledgement is taken only by a well-formed store request.
// Thread-safe: every member may be called from any request thread.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>

namespace reportlib {

class FaultPlan {
 public:
  static constexpr int kEveryRequest = -1;  // a delay count that lasts until Clear()

  struct Decision {
    int delay_ms = 0;     // wait this long before answering
    bool refuse = false;  // close the connection without an answer
    int fail_status = 0;  // answer this status instead of handling the request; 0: no fault
  };

  void Refuse(int count);
  void Fail(int count, int status);
  void Delay(int milliseconds, int count);
  void DropAcknowledgements(int count);
  // Disarms every fault and cuts short the delays being waited out.
  void Clear();
  // Cuts short every delay, now and later (the server is stopping).
  void CancelWaits();

  Decision TakeForRequest();
  bool TakeDropAcknowledgement();
  // Sleeps for a delay; returns early after Clear() or CancelWaits().
  void WaitOut(int milliseconds);

  // The armed faults as "name value" lines.
  std::string Describe() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  int refuse_count_ = 0;
  int fail_count_ = 0;
  int fail_status_ = 500;
  int delay_ms_ = 0;
  int delay_count_ = 0;
  int drop_ack_count_ = 0;
  unsigned clear_generation_ = 0;
  bool cancelled_ = false;
};

}  // namespace reportlib
