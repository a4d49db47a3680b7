#include "upload/core/ReportQueueUpload.h"

#include "core/Exception.h"
#include "queue/core/Messagequeue.h"
#include "upload/core/RejectedEntries.h"

bool ReportQueueUpload::IsOpen() const { return queue_ != nullptr; }

std::string ReportQueueUpload::GetNextMessage() { return Queue().GetNextMessage(); }

void ReportQueueUpload::NextMessageIsPrepped(const std::string& entry) {
  Queue().NextMessageIsPrepped(entry);
}

void ReportQueueUpload::RemoveNextMessage() { Queue().RemoveNextMessage(); }

void ReportQueueUpload::RejectNextMessage() {
  TMessageQueue& queue = Queue();
  if (queue.GetMessageCount() == 0) return;
  KeepRejectedEntry(queue.QueueFileName, queue.GetNextMessage());
  queue.RemoveNextMessage();
}

TMessageQueue& ReportQueueUpload::Queue() const {
  // The tick checks IsOpen() after every wait; reaching here without a queue is our bug.
  if (queue_ == nullptr) throw Exception("(ReportQueueUpload) the report queue is gone.");
  return *queue_;
}
