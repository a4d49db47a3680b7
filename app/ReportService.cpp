#include "app/ReportService.h"

#include <algorithm>
#include <exception>
#include <mutex>

#include "app/core/ReportIntake.h"
#include "core/Exception.h"
#include "core/StepTrace.h"
#include "queue/core/Messagequeue.h"
#include "settings/Globals.h"
#include "upload/ExchangeTransport.h"
#include "upload/Guid.h"
#include "upload/core/ReportQueueUpload.h"
#include "win/gui/Application.h"

namespace {

const char kNoQueue[] = "(TZarnicImpl::SendString1) The report queue is not available: ";

class GeneratorGuids : public RecordGuidSource {
 public:
  std::string NewGuidText() override { return generator_.GetGUIDAsString(); }

 private:
  TGUIDGenerator generator_;
};

}  // namespace

// The settings as the worker reads them: a copy that the GUI thread renews at
// every timer tick, so the playtester's Ok (GUI thread) and the worker never
// touch the holder at once.
class TReportService::TickSettings : public PlaytesterSettingsSource {
 public:
  PlaytesterSettings Current() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return settings_;
  }
  void Set(const PlaytesterSettings& settings) {
    std::lock_guard<std::mutex> lock(mutex_);
    settings_ = settings;
  }

 private:
  mutable std::mutex mutex_;
  PlaytesterSettings settings_;
};

TReportService::TReportService(std::unique_ptr<TAppGlobals> settings, UINT upload_interval_ms)
    : timUploadMessages("timUploadMessages", upload_interval_ms, false),
      settings_(std::move(settings)),
      ownership_(settings_->QueueFileName),
      tick_settings_(std::make_unique<TickSettings>()),
      worker_(std::make_unique<WorkerThread>()) {
  timUploadMessages.OnTimer = [this](TObject*) { timUploadMessagesTimer(); };
  exchange_.Show = [this](TLibraryExchange::TCall record) {
    gui_.Post([record = std::move(record)] {
      step_trace::Scope timed(step_trace::Step::kGuiPosted);
      record();
    });
  };
  // The manual requests run on the worker too: one request at a time.
  exchange_.RunRequest = [this](TLibraryExchange::TCall request) {
    worker_->Post([this, request] {
      try {
        request();
      } catch (const std::exception& error) {
        const std::string text = error.what();
        gui_.Post([text] { throw Exception(text); });  // shown in the error box
      }
    });
  };
}

TReportService::~TReportService() {
  exchange_.View = nullptr;
  StopUploads();
  worker_.reset();  // nothing runs on it any more
  queue_.reset();   // last: nothing uses it any more
}

TMessageQueue* TReportService::Queue() {
  // Only the copy that owns the queue file may read or write it.
  if (queue_ == nullptr && !ownership_.Claim()) {
    queue_error_ = ownership_.WhyNotOwned();
    return nullptr;
  }
  if (queue_ == nullptr) {
    try {
      queue_ = std::make_unique<TMessageQueue>(settings_->QueueFileName);
      queue_error_.clear();
    } catch (const std::exception& error) {
      queue_error_ = error.what();
    }
  }
  return queue_.get();
}

void TReportService::TakeReport(const std::string& report) {
  TMessageQueue* queue = Queue();
  if (queue == nullptr) throw Exception(kNoQueue + queue_error_);
  // Judged with the settings its upload will read now.
  QueueReport(*queue, report, settings_->Playtester);
}

void TReportService::StartUploads() {
  ticks_open_ = true;
  timUploadMessages.SetEnabled(true);
}

void TReportService::StopUploads() {
  timUploadMessages.SetEnabled(false);
  ticks_open_ = false;  // a tick that gets its answer now leaves the queue alone
  // The request in flight is given up; one that began just after is too.
  do {
    exchange_.Abort();
  } while (!worker_->WaitIdle(std::chrono::milliseconds(100)));
  ++tick_serial_;
  tick_running_ = false;
}

void TReportService::timUploadMessagesTimer() {
  step_trace::Scope timed(step_trace::Step::kTimer);
  if (tick_running_) return;  // the worker still works on the last one
  TMessageQueue* queue = Queue();
  if (queue == nullptr) return;
  tick_settings_->Set(settings_->Playtester);
  tick_running_ = true;
  const unsigned serial = ++tick_serial_;
  worker_->Post([this, queue, serial] {
    RunOneTick(*queue);
    // Ended on the GUI thread, after the tick's records were shown; a tick
    // given up by StopUploads was ended there.
    gui_.Post([this, serial] {
      if (serial == tick_serial_) tick_running_ = false;
    });
  });
}

void TReportService::RunOneTick(TMessageQueue& queue) {
  step_trace::Scope timed(step_trace::Step::kTick);
  ReportQueueUpload queue_view(queue, ticks_open_);
  ExchangeTransport transport(exchange_);
  GeneratorGuids guids;
  try {
    RunTick(queue_view, transport, guids, *tick_settings_);
  } catch (const std::exception& error) {
    const std::string text = error.what();
    gui_.Post([this, text] { ShowTickError(text); });
  }
}

void TReportService::ShowTickError(const std::string& text) {
  if (!ticks_open_) return;  // the exit came first
  if (std::find(pending_tick_errors_.begin(), pending_tick_errors_.end(), text) ==
      pending_tick_errors_.end()) {
    pending_tick_errors_.push_back(text);
  }
  // The box runs a nested loop in which later ticks run and may fail too:
  // they queue their text here rather than stacking boxes every few seconds.
  if (showing_tick_error_) return;
  showing_tick_error_ = true;
  while (!pending_tick_errors_.empty()) {
    Application->ShowException(pending_tick_errors_.front());
    pending_tick_errors_.pop_front();
  }
  showing_tick_error_ = false;
}
