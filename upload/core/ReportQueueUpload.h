// The report queue as the upload tick sees it (UploadQueue over
// TMessageQueue). It reads the owner's queue pointer at every call, so a tick
// that waited for an answer while the window released the queue finds it
// gone instead of using freed memory. GUI thread only.
#pragma once

#include "upload/core/UploadCycle.h"

class TMessageQueue;

class ReportQueueUpload : public UploadQueue {
 public:
  // queue: the owner's member; it may become null at any time between calls.
  explicit ReportQueueUpload(TMessageQueue* const& queue) : queue_(queue) {}

  bool IsOpen() const override;
  int GetMessageCount() override;
  std::string GetNextMessage() override;
  void NextMessageIsPrepped(const std::string& entry) override;
  void RemoveNextMessage() override;
  // Keeps the front entry in the rejected-entries file first, then removes
  // it, so a crash in between leaves it in both places, never in neither.
  std::string RejectNextMessage() override;

 private:
  TMessageQueue& Queue() const;

  TMessageQueue* const& queue_;
};
