#include "app/ReportService.h"

#include <algorithm>
#include <exception>

#include "app/core/ReportIntake.h"
#include "core/Exception.h"
#include "queue/core/Messagequeue.h"
#include "settings/Globals.h"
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

// The settings as they are at each use: the playtester may change them with
// Ok while a tick waits.
class HolderSettings : public PlaytesterSettingsSource {
 public:
  explicit HolderSettings(const TAppGlobals& holder) : holder_(holder) {}
  PlaytesterSettings Current() const override {
    return {holder_.CentralLibraryURL, holder_.PlaytesterLastName, holder_.PlaytesterFirstName,
            holder_.EMailAddress};
  }

 private:
  const TAppGlobals& holder_;
};

}  // namespace

// One tick in progress and what it works on.
struct TReportService::Tick {
  Tick(TMessageQueue* const& queue, const TAppGlobals& settings)
      : queue_view(queue), settings(settings), steps(queue_view, guids, this->settings) {}
  ReportQueueUpload queue_view;
  GeneratorGuids guids;
  HolderSettings settings;
  UploadTick steps;
};

TReportService::TReportService(std::unique_ptr<TAppGlobals> settings, UINT upload_interval_ms)
    : timUploadMessages("timUploadMessages", upload_interval_ms, false),
      settings_(std::move(settings)),
      ownership_(settings_->QueueFileName) {
  timUploadMessages.OnTimer = [this](TObject*) { timUploadMessagesTimer(); };
}

TReportService::~TReportService() {
  exchange_.View = nullptr;
  StopUploads();
  delete queue_;  // last: nothing uses it any more
}

TMessageQueue* TReportService::Queue() {
  // Only the copy that owns the queue file may read or write it.
  if (queue_ == nullptr && !ownership_.Claim()) {
    queue_error_ = ownership_.WhyNotOwned();
    return nullptr;
  }
  if (queue_ == nullptr) {
    try {
      queue_ = new TMessageQueue(settings_->QueueFileName);
      queue_error_.clear();
    } catch (const std::exception& error) {
      queue_error_ = error.what();
    }
  }
  return queue_;
}

void TReportService::TakeReport(const std::string& report) {
  TMessageQueue* queue = Queue();
  if (queue == nullptr) throw Exception(kNoQueue + queue_error_);
  // Judged with the settings its upload will read now.
  QueueReport(*queue, report, HolderSettings(*settings_).Current());
}

void TReportService::StartUploads() { timUploadMessages.SetEnabled(true); }

void TReportService::StopUploads() {
  timUploadMessages.SetEnabled(false);
  ++request_serial_;  // the answer of the request given up is dropped
  tick_.reset();
  exchange_.Abort();
}

void TReportService::timUploadMessagesTimer() {
  if (tick_ != nullptr) return;  // a tick waits for its answer
  if (Queue() == nullptr) return;
  tick_ = std::make_unique<Tick>(queue_, *settings_);
  Advance([this] { return tick_->steps.Start(); });
}

template <class StepFunction>
void TReportService::Advance(StepFunction step_function) {
  TickStep step;
  try {
    step = step_function();
  } catch (const std::exception& error) {
    EndTick(error.what());
    return;
  }
  if (step.send) {
    Send(step);
  } else {
    EndTick(std::string());
  }
}

void TReportService::Send(const TickStep& step) {
  const unsigned serial = ++request_serial_;
  try {
    exchange_.HttpGet(step.url.c_str(), "", "80", step.query.c_str(), "",
                      [this, serial](const TLibraryExchange::TAnswerText& answer) {
                        if (serial != request_serial_ || tick_ == nullptr) return;  // given up
                        if (!answer.error.empty()) return EndTick(answer.error);
                        Advance([&] { return tick_->steps.Answer(answer.status, answer.response); });
                      });
  } catch (const std::exception& error) {
    EndTick(error.what());
  }
}

void TReportService::EndTick(const std::string& error) {
  tick_.reset();
  if (!error.empty()) ShowTickError(error);
}

void TReportService::ShowTickError(const std::string& text) {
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
