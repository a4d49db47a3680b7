#include "PostWorker.h"

#include <process.h>

#include <utility>

#include "GatewayConnection.h"
#include "core/IdleWait.h"

namespace zarnic {

namespace {

RetryTimes TimesFrom(const ClientOptions& options) {
  RetryTimes times;
  times.not_ready_window_ms = static_cast<std::uint32_t>(options.not_ready_window.count());
  return times;
}

// SleepConditionVariableSRW's limit for a wait of ms.
DWORD WaitLimit(std::uint32_t ms) { return ms == kUntilWoken ? INFINITE : ms; }

}  // namespace

PostWorker::PostWorker(const ClientOptions& options)
    : times_(TimesFrom(options)), buffer_(options.buffer_reports, options.buffer_units) {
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

bool PostWorker::Post(std::wstring report) {
  AcquireSRWLockExclusive(&lock_);
  const bool taken = buffer_.Push(std::move(report));
  const bool wake = taken && sleeping_until_woken_;
  if (wake) sleeping_until_woken_ = false;
  ReleaseSRWLockExclusive(&lock_);
  if (wake) WakeConditionVariable(&wake_);
  return taken;
}

bool PostWorker::Flush(std::uint32_t limit_ms) {
  const ULONGLONG deadline = GetTickCount64() + limit_ms;
  AcquireSRWLockExclusive(&lock_);
  // The front report stays in the buffer while it is delivered, so an empty
  // buffer means nothing is on its way either.
  while (!buffer_.Empty() && !stop_) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) break;
    SleepConditionVariableSRW(&settled_, &lock_, static_cast<DWORD>(deadline - now), 0);
  }
  const bool settled = buffer_.Empty();
  ReleaseSRWLockExclusive(&lock_);
  return settled;
}

PostCounts PostWorker::Counts() const {
  AcquireSRWLockShared(&lock_);
  PostCounts counts = buffer_.Counts();
  ReleaseSRWLockShared(&lock_);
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
      if (buffer_.Empty()) {
        WakeAllConditionVariable(&settled_);
        const std::uint32_t wait = IdleWaitMs(GetTickCount64() - last_busy_ms);
        sleeping_until_woken_ = wait == kUntilWoken;
        SleepConditionVariableSRW(&wake_, &lock_, WaitLimit(wait), 0);
        sleeping_until_woken_ = false;
        continue;
      }
      const std::wstring& report = buffer_.Front();  // stays put while Post() adds
      ReleaseSRWLockExclusive(&lock_);

      SendResult result;
      Step step;
      if (!connection.Connected()) {
        result = connection.Connect();
        if (connection.Connected()) {
          rules.Connected();
        } else {
          step = rules.AfterConnectFailure();
        }
      }
      if (connection.Connected()) {
        result = connection.Send(report);
        step = rules.AfterCall(result.verdict, GetTickCount64());
        if (step.action == Action::kReconnect) connection.Drop();
      }
      last_busy_ms = GetTickCount64();

      AcquireSRWLockExclusive(&lock_);
      if (!result.ok()) buffer_.NoteFailure(result);
      if (step.action == Action::kDelivered) {
        buffer_.PopDelivered();
      } else if (step.action == Action::kGiveUp) {
        buffer_.PopRefused(result);
      } else {
        PauseLocked(step.pause_ms);
      }
    }
    ReleaseSRWLockExclusive(&lock_);
    WakeAllConditionVariable(&settled_);
  }  // the connection is released inside the apartment
  if (SUCCEEDED(com)) CoUninitialize();
}

}  // namespace zarnic
