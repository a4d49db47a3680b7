// TReportService: the gateway's report machinery, from start-up to exit. It
// owns the playtester's settings (the settings holder), the report queue, the
// upload timer and the upload cycle with its exchange with the library, so
// reports are taken and uploaded whatever the windows do: before any window
// was shown, while none is visible, in a copy that COM started.
//
// The path of a report: TakeReport appends it to the queue file; every tick of
// the upload timer runs one UploadTick over the front entry, whose requests go
// out through the library exchange and whose answers arrive later on this
// thread and advance the tick. One tick at a time: a tick that comes while
// another waits for an answer does nothing.
//
// The windows only observe: the diagnostics window shows the exchange's
// traffic (Exchange().View), the viewer reads Queue(), the main window edits
// Settings(). Tick errors are shown in the standard error box, one box at a
// time. GUI thread only.
#pragma once

#include <windows.h>

#include <deque>
#include <memory>
#include <string>

#include "app/QueueOwnership.h"
#include "app/ZarnicImpl.h"
#include "upload/LibraryExchange.h"
#include "upload/core/UploadCycle.h"
#include "win/gui/Timer.h"

class TAppGlobals;
class TMessageQueue;

class TReportService : public ReportIntakeTarget {
 public:
  static constexpr UINT kUploadIntervalMs = 5000;

  // Takes the settings holder. The queue file is opened at the first use (a
  // missing file is an empty queue); one that cannot be read leaves the
  // service without a queue for now, and the next use tries again. Uploads
  // wait for StartUploads.
  explicit TReportService(std::unique_ptr<TAppGlobals> settings,
                          UINT upload_interval_ms = kUploadIntervalMs);
  // Uploads stopped (a request in flight given up), then the queue released.
  ~TReportService();
  TReportService(const TReportService&) = delete;
  TReportService& operator=(const TReportService&) = delete;

  // Appends "POST:" + report to the queue (the intake's limits apply).
  // Throws Exception when the report is refused, when the queue file cannot
  // be written, or when there is no queue (another copy owns the file, or it
  // cannot be read).
  void TakeReport(const std::string& report) override;

  // The queue, or nullptr while another copy owns the file or it cannot be
  // read. The first use claims the file for this copy (Ownership).
  TMessageQueue* Queue();
  TQueueOwnership& Ownership() { return ownership_; }
  TAppGlobals& Settings() { return *settings_; }
  TLibraryExchange& Exchange() { return exchange_; }

  // The upload timer on (a tick every upload interval) or off. Stopping also
  // gives up a request in flight: its tick ends and changes nothing more.
  void StartUploads();
  void StopUploads();
  bool Uploading() const { return timUploadMessages.Enabled(); }
  bool TickRunning() const { return tick_ != nullptr; }

  // The upload tick: one entry at most.
  void timUploadMessagesTimer();

  TTimer timUploadMessages;

 private:
  struct Tick;
  // Runs one step of the tick (Start or Answer): sends its request, or ends
  // the tick, showing its error if it raised one.
  template <class StepFunction>
  void Advance(StepFunction step_function);
  void Send(const TickStep& step);
  void EndTick(const std::string& error);
  void ShowTickError(const std::string& text);

  std::unique_ptr<TAppGlobals> settings_;
  TQueueOwnership ownership_;  // released after the queue
  TMessageQueue* queue_ = nullptr;  // owned; the tick reads it through this member
  std::string queue_error_;  // why the queue file could not be read
  TLibraryExchange exchange_;
  std::unique_ptr<Tick> tick_;  // the tick now working, if any
  unsigned request_serial_ = 0;  // answers to older requests are dropped
  std::deque<std::string> pending_tick_errors_;
  bool showing_tick_error_ = false;
};
