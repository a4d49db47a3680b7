// Post()'s machinery: the queue that any thread pushes to, and the one
// worker thread that delivers it in order through a connection of its own,
// in a COM apartment of its own (the multi-threaded one), following
// DeliveryRules.
//
// Post() touches only the lock-free PostQueue; it takes the worker's lock
// only in the rare case that it must wake a worker asleep until woken
// (IdleWait.h). The lock guards the worker's waits and its last results,
// and is never held during a COM call.
#pragma once

#include <cstdint>
#include <string_view>

#include "WinHeaders.h"
#include "ZarnicClient.h"
#include "core/DeliveryRules.h"
#include "core/PostQueue.h"

namespace zarnic {

class PostWorker {
 public:
  explicit PostWorker(const ClientOptions& options);
  // Stops the worker after its call in flight; what is left is not sent.
  ~PostWorker();
  PostWorker(const PostWorker&) = delete;
  PostWorker& operator=(const PostWorker&) = delete;

  bool Post(std::wstring_view report);
  bool PostUtf8(std::string_view report);
  bool Flush(std::uint32_t limit_ms);
  PostCounts Counts() const;

 private:
  // A heap of the worker's own for the reports: the process heap is shared
  // with COM's marshalling on the worker, and a Post() that met it there
  // would wait for its lock.
  class ReportHeap : public ReportMemory {
   public:
    // Room for about a thousand ordinary reports from the start.
    ReportHeap() : heap_(HeapCreate(0, 256 * 1024, 0)) {}
    ~ReportHeap() override;
    void* Allocate(std::size_t bytes) override;
    void Free(void* block) override;

   private:
    HANDLE heap_;
  };

  bool Wake(PostQueue::Pushed pushed);
  static unsigned __stdcall ThreadMain(void* self);
  void Run();
  // The worker waits (lock held) for ms, or until stopped.
  void PauseLocked(std::uint32_t ms);
  // The worker, with nothing to deliver: waits for reports (lock held).
  void IdleLocked(std::uint64_t quiet_ms);

  RetryTimes times_;
  ReportHeap heap_;
  PostQueue queue_;  // after heap_, which outlives it
  mutable SRWLOCK lock_ = SRWLOCK_INIT;
  CONDITION_VARIABLE wake_ = CONDITION_VARIABLE_INIT;     // the worker: reports, or stop
  CONDITION_VARIABLE settled_ = CONDITION_VARIABLE_INIT;  // Flush(): nothing waits any more
  bool stop_ = false;
  SendResult last_refusal_;
  SendResult last_failure_;
  HANDLE thread_ = nullptr;
};

}  // namespace zarnic
