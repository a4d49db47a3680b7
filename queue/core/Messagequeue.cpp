#include "queue/core/Messagequeue.h"

#include "core/DurableFile.h"
#include "core/Exception.h"
#include "queue/core/QueueLines.h"

TMessageQueue::TMessageQueue(const std::string& path) : QueueFileName(path) { LoadQueueFile(); }

TMessageQueue::~TMessageQueue() = default;

void TMessageQueue::AddMessage(const std::string& message) {
  messages_.push_back(EncodeLineBreaks(message));
  AppendToQueueFile();
}

int TMessageQueue::GetMessageCount() const { return static_cast<int>(messages_.size()); }

std::string TMessageQueue::GetNextMessage() const {
  return messages_.empty() ? std::string() : messages_.front();
}

void TMessageQueue::NextMessageIsPrepped(const std::string& message) {
  if (messages_.empty())
    throw Exception(
        "(TMessageQueue::NextMessageIsPrepped) attempt to add illegal message to queue.");
  messages_.front() = EncodeLineBreaks(message);
  SaveQueueFile();
}

void TMessageQueue::RemoveNextMessage() {
  if (!messages_.empty()) messages_.pop_front();
  SaveQueueFile();
}

void TMessageQueue::LoadQueueFile() {
  messages_.clear();
  std::string bytes;
  try {
    fileMatches_ = false;
    if (!durable_file::ReadIfExists(QueueFileName, &bytes)) return;
  } catch (const Exception& e) {
    throw Exception("(TMessageQueue::LoadQueueFile) unable to read the queue file " +
                    QueueFileName + " (" + e.Message() + ").");
  }
  messages_ = SplitQueueText(bytes);
  // Appending is only safe after a file that ends in a complete line of ours.
  fileMatches_ = bytes == JoinQueueLines(messages_);
}

void TMessageQueue::SaveQueueFile() {
  fileMatches_ = false;
  try {
    durable_file::Replace(QueueFileName, JoinQueueLines(messages_));
  } catch (const Exception& e) {
    throw Exception("(TMessageQueue::SaveQueueFile) unable to write the queue file " +
                    QueueFileName + " (" + e.Message() + ").");
  }
  fileMatches_ = true;
}

void TMessageQueue::AppendToQueueFile() {
  if (fileMatches_) {
    try {
      durable_file::Append(QueueFileName, QueueLine(messages_.back()));
      return;
    } catch (const Exception&) {
      // The file may have gone or be cut back; the complete list repairs it.
    }
  }
  SaveQueueFile();
}
