#include "upload/core/ReportQueueUpload.h"

#include "queue/core/Messagequeue.h"
#include "queue/core/RejectedEntries.h"

bool ReportQueueUpload::IsOpen() const { return open_; }

int ReportQueueUpload::GetMessageCount() { return queue_.GetMessageCount(); }

std::string ReportQueueUpload::GetNextMessage() { return queue_.GetNextMessage(); }

void ReportQueueUpload::NextMessageIsPrepped(const std::string& entry) {
  queue_.NextMessageIsPrepped(entry);
}

void ReportQueueUpload::RemoveNextMessage() { queue_.RemoveNextMessage(); }

std::string ReportQueueUpload::RejectNextMessage() {
  const std::string file = RejectedEntriesFileName(queue_.QueueFileName);
  if (queue_.GetMessageCount() == 0) return file;
  KeepRejectedEntry(queue_.QueueFileName, queue_.GetNextMessage());
  queue_.RemoveNextMessage();
  return file;
}
