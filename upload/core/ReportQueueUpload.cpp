#include "upload/core/ReportQueueUpload.h"

#include "core/Exception.h"
#include "queue/core/Messagequeue.h"
#include "queue/core/RejectedEntries.h"

bool ReportQueueUpload::IsOpen() const { return queue_ != nullptr; }

int ReportQueueUpload::GetMessageCount() { return Queue().GetMessageCount(); }

std::string ReportQueueUpload::GetNextMessage() { return Queue().GetNextMessage(); }

void ReportQueueUpload::NextMessageIsPrepped(const std::string& entry) {
  Queue().NextMessageIsPrepped(entry);
}

void ReportQueueUpload::RemoveNextMessage() { Queue().RemoveNextMessage(); }

std::string ReportQueueUpload::RejectNextMessage() {
  TMessageQueue& queue = Queue();
  const std::string file = RejectedEntriesFileName(queue.QueueFileName);
  if (queue.GetMessageCount() == 0) return file;
  KeepRejectedEntry(queue.QueueFileName, queue.GetNextMessage());
  queue.RemoveNextMessage();
  return file;
}

TMessageQueue& ReportQueueUpload::Queue() const {
  // The tick checks IsOpen() after every wait; reaching here without a queue is our bug.
  if (queue_ == nullptr) throw Exception("(ReportQueueUpload) the report queue is gone.");
  return *queue_;
}
