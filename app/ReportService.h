// TReportService: the gateway's report machinery, from start-up to exit. It
// owns the playtester's settings (the settings holder), the report queue, the
// upload timer and the upload worker with its exchange with the library, so
// reports are taken and uploaded whatever the windows do: before any window
// was shown, while none is visible, in a copy that COM started.
//
// The path of a report: TakeReport (COM thread, which is the GUI thread)
// appends it to the queue file under the queue's lock. Every tick of the
// upload timer hands one tick to the upload worker, a thread of the service,
// which runs it over the front entry with synchronous requests (RunTick over
// the library exchange) and does the tick's disk work (prep, removal, the
// answer's record) without holding that lock. One tick at a time: a timer
// tick that comes while the worker still works on one does nothing.
//
// The windows only observe: the exchange's records and the tick's errors are
// posted to the GUI thread, where the diagnostics window shows the traffic
// (Exchange().View) and the standard error box shows the errors, one box at
// a time. The viewer reads Queue(), the main window edits Settings(); their
// calls are for the GUI thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <deque>
#include <memory>
#include <string>

#include "app/QueueOwnership.h"
#include "app/ZarnicImpl.h"
#include "core/WorkerThread.h"
#include "upload/LibraryExchange.h"
#include "win/gui/PostedCalls.h"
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
  // Uploads stopped (a request in flight given up), the worker ended, then
  // the queue released.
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
  // gives up a request in flight and returns once the worker's tick has
  // ended: it changes the queue no more.
  void StartUploads();
  void StopUploads();
  bool Uploading() const { return timUploadMessages.Enabled(); }
  bool TickRunning() const { return tick_running_; }

  // The upload timer's tick: hands one tick to the worker.
  void timUploadMessagesTimer();

  TTimer timUploadMessages;

 private:
  class TickSettings;
  // The worker's part: one tick over the queue; its error goes to the GUI.
  void RunOneTick(TMessageQueue& queue);
  void ShowTickError(const std::string& text);

  std::unique_ptr<TAppGlobals> settings_;
  TQueueOwnership ownership_;       // released after the queue
  std::unique_ptr<TMessageQueue> queue_;  // released after the worker ended
  std::string queue_error_;         // why the queue file could not be read
  TLibraryExchange exchange_;
  std::unique_ptr<TickSettings> tick_settings_;  // the settings as the worker reads them
  std::atomic<bool> ticks_open_{
      true};  // false from StopUploads to StartUploads: ticks leave the queue alone
  std::atomic<bool> tick_running_{false};  // a tick was handed over; its records not all shown
  unsigned tick_serial_ = 0;               // GUI thread: which tick tick_running_ is about
  std::deque<std::string> pending_tick_errors_;
  bool showing_tick_error_ = false;
  TPostedCalls gui_;                      // records and errors, from the worker to the GUI thread
  std::unique_ptr<WorkerThread> worker_;  // the upload worker; ended first
};
