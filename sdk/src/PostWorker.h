// Post()'s machinery: the bounded buffer and the one worker thread that
// delivers it in order through a connection of its own, in a COM apartment
// of its own (the multi-threaded one), following DeliveryRules.
//
// Post() takes the lock only to add the report; it wakes the worker only
// when the worker sleeps until woken (IdleWait.h), so a game that posts
// every frame never pays for a wake-up. Nothing is ever held locked during
// a COM call.
#pragma once

#include <cstdint>
#include <string>

#include "WinHeaders.h"
#include "ZarnicClient.h"
#include "core/DeliveryRules.h"
#include "core/PostBuffer.h"

namespace zarnic {

class PostWorker {
 public:
  explicit PostWorker(const ClientOptions& options);
  // Stops the worker after its call in flight; what is left is not sent.
  ~PostWorker();
  PostWorker(const PostWorker&) = delete;
  PostWorker& operator=(const PostWorker&) = delete;

  bool Post(std::wstring report);
  bool Flush(std::uint32_t limit_ms);
  PostCounts Counts() const;

 private:
  static unsigned __stdcall ThreadMain(void* self);
  void Run();
  // One delivery attempt of the front report, outside the lock.
  void DeliverFront(class GatewayConnection& connection, DeliveryRules& rules);
  // Waits (lock held) for ms, or until stopped.
  void PauseLocked(std::uint32_t ms);

  RetryTimes times_;
  mutable SRWLOCK lock_ = SRWLOCK_INIT;
  CONDITION_VARIABLE wake_ = CONDITION_VARIABLE_INIT;     // the worker: a report, or stop
  CONDITION_VARIABLE settled_ = CONDITION_VARIABLE_INIT;  // Flush(): nothing waits any more
  PostBuffer buffer_;
  bool stop_ = false;
  bool sleeping_until_woken_ = false;
  HANDLE thread_ = nullptr;
};

}  // namespace zarnic
