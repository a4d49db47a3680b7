#include "PostWorker.h"

#include <process.h>

#include <utility>

#include "GatewayConnection.h"
#include "core/Classify.h"
#include "core/IdleWait.h"

namespace zarnic {

namespace {

RetryTimes TimesFrom(const ClientOptions& options) {
  RetryTimes times;
  times.not_ready_window_ms = static_cast<std::uint32_t>(options.not_ready_window.count());
  return times;
}

PostQueue::Outcome OutcomeOf(Action action) {
  switch (action) {
    case Action::kDelivered:
      return PostQueue::Outcome::kDelivered;
    case Action::kInDoubt:
      return PostQueue::Outcome::kInDoubt;
    default:
      return PostQueue::Outcome::kRefused;
  }
}

}  // namespace

PostWorker::PostWorker(const ClientOptions& options)
    : times_(TimesFrom(options)), queue_(options.buffer_reports, options.buffer_units, heap_) {
  thread_ = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &ThreadMain, this, 0, nullptr));
}

PostWorker::~PostWorker() {
  AcquireSRWLockExclusive(&lock_);
  stop_ = true;
  ReleaseSRWLockExclusive(&lock_);
  WakeAllConditionVariable(&wake_);
  if (thread_ != nullptr) {
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
  }
}

PostWorker::ReportHeap::~ReportHeap() {
  if (heap_ != nullptr) HeapDestroy(heap_);
}

void* PostWorker::ReportHeap::Allocate(std::size_t bytes) {
  return heap_ != nullptr ? HeapAlloc(heap_, 0, bytes) : nullptr;
}

void PostWorker::ReportHeap::Free(void* block) { HeapFree(heap_, 0, block); }

bool PostWorker::Post(std::wstring_view report) {
  if (report.size() > kLongestReport) return Wake(queue_.Drop());
  return Wake(queue_.Push(report));
}

bool PostWorker::PostUtf8(std::string_view report) {
  if (report.size() > kLongestReport) return Wake(queue_.Drop());
  // Converted straight into the queue's block: measured first, then written.
  const int bytes = static_cast<int>(report.size());
  const int units =
      bytes > 0 ? MultiByteToWideChar(CP_UTF8, 0, report.data(), bytes, nullptr, 0) : 0;
  return Wake(queue_.Push(static_cast<std::size_t>(units), [&](wchar_t* text) {
    if (units > 0) MultiByteToWideChar(CP_UTF8, 0, report.data(), bytes, text, units);
  }));
}

bool PostWorker::Wake(PostQueue::Pushed pushed) {
  if (pushed == PostQueue::Pushed::kDropped) return false;
  if (pushed == PostQueue::Pushed::kTakenWakeWorker) {
    // The worker is asleep in its wait, or about to be while it holds the
    // lock: once the lock is free it waits, and the wake reaches it.
    AcquireSRWLockExclusive(&lock_);
    ReleaseSRWLockExclusive(&lock_);
    WakeConditionVariable(&wake_);
  }
  return true;
}

bool PostWorker::Flush(std::uint32_t limit_ms) {
  const ULONGLONG deadline = GetTickCount64() + limit_ms;
  AcquireSRWLockExclusive(&lock_);
  while (queue_.Waiting() > 0 && !stop_) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) break;
    SleepConditionVariableSRW(&settled_, &lock_, static_cast<DWORD>(deadline - now), 0);
  }
  ReleaseSRWLockExclusive(&lock_);
  return queue_.Waiting() == 0;
}

PostCounts PostWorker::Counts() const {
  PostCounts counts;
  AcquireSRWLockShared(&lock_);
  counts.last_refusal = last_refusal_;
  counts.last_failure = last_failure_;
  ReleaseSRWLockShared(&lock_);
  counts.delivered = queue_.Delivered();
  counts.refused = queue_.Refused();
  counts.in_doubt = queue_.InDoubt();
  counts.waiting = queue_.Waiting();
  counts.dropped = queue_.Dropped();
  counts.posted = queue_.Posted();
  return counts;
}

unsigned __stdcall PostWorker::ThreadMain(void* self) {
  static_cast<PostWorker*>(self)->Run();
  return 0;
}

void PostWorker::PauseLocked(std::uint32_t ms) {
  const ULONGLONG deadline = GetTickCount64() + ms;
  for (ULONGLONG now = GetTickCount64(); !stop_ && now < deadline; now = GetTickCount64()) {
    SleepConditionVariableSRW(&wake_, &lock_, static_cast<DWORD>(deadline - now), 0);
  }
}

void PostWorker::IdleLocked(std::uint64_t quiet_ms) {
  WakeAllConditionVariable(&settled_);
  const std::uint32_t wait = IdleWaitMs(quiet_ms);
  if (wait != kUntilWoken) {
    SleepConditionVariableSRW(&wake_, &lock_, wait, 0);
  } else if (queue_.SleepUntilWoken()) {
    SleepConditionVariableSRW(&wake_, &lock_, INFINITE, 0);
    queue_.Awake();
  }
}

void PostWorker::Run() {
  // The multi-threaded apartment needs no message loop on this thread. If
  // COM cannot be initialised, connecting fails and says why.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  {
    GatewayConnection connection;
    DeliveryRules rules(times_);
    ULONGLONG last_busy_ms = GetTickCount64();
    AcquireSRWLockExclusive(&lock_);
    while (!stop_) {
      if (!queue_.TakeArrivals()) {
        IdleLocked(GetTickCount64() - last_busy_ms);
        continue;
      }
      ReleaseSRWLockExclusive(&lock_);

      SendResult result;
      Step step;
      if (!connection.Ready()) {
        result = connection.Connect();
        if (connection.Ready()) {
          rules.Connected();
        } else {
          step = rules.AfterConnectFailure();
        }
      }
      if (connection.Ready()) {
        result = connection.Send(queue_.Front());
        step = rules.AfterCall(result.verdict, GetTickCount64());
        if (ConnectionBroken(result.verdict)) {
          connection.Drop();
        } else if (step.action == Action::kReconnect) {
          connection.Retire();  // let go once the new one is made, after the pause
        }
      }
      last_busy_ms = GetTickCount64();

      AcquireSRWLockExclusive(&lock_);
      if (!result.ok()) last_failure_ = result;
      if (step.action == Action::kOfferAgain || step.action == Action::kReconnect) {
        PauseLocked(step.pause_ms);
      } else {
        if (step.action == Action::kGiveUp) last_refusal_ = result;
        queue_.PopFront(OutcomeOf(step.action));
        if (queue_.Waiting() == 0) WakeAllConditionVariable(&settled_);
      }
    }
    ReleaseSRWLockExclusive(&lock_);
    WakeAllConditionVariable(&settled_);
  }  // the connection is released inside the apartment
  if (SUCCEEDED(com)) CoUninitialize();
}

}  // namespace zarnic
