// The report queue as the upload tick sees it (UploadQueue over
// TMessageQueue), on the report service's upload worker. It is open while
// uploads run: once they are stopped (the exit) a tick that still waits for an
// answer finds it closed and leaves the queue alone. The queue itself is safe
// to use from the worker while reports are appended on the COM thread.
#pragma once

#include <atomic>

#include "upload/core/UploadCycle.h"

class TMessageQueue;

class ReportQueueUpload : public UploadQueue {
 public:
  // open: whether uploads run; the owner keeps both alive while a tick runs.
  ReportQueueUpload(TMessageQueue& queue, const std::atomic<bool>& open)
      : queue_(queue), open_(open) {}

  bool IsOpen() const override;
  int GetMessageCount() override;
  std::string GetNextMessage() override;
  void NextMessageIsPrepped(const std::string& entry) override;
  void RemoveNextMessage() override;
  // Keeps the front entry in the rejected-entries file first, then removes
  // it, so a crash in between leaves it in both places, never in neither.
  std::string RejectNextMessage() override;

 private:
  TMessageQueue& queue_;
  const std::atomic<bool>& open_;
};
