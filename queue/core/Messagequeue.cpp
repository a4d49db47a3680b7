#include "queue/core/Messagequeue.h"

#include "core/DurableFile.h"
#include "core/Exception.h"
#include "queue/core/QueueLines.h"
#include "queue/core/RejectedEntries.h"

namespace {

// The lines after the first NUL of a queue file: reading stops at the NUL,
// but what follows may be reports that must not vanish with the next rewrite.
std::vector<std::string> LinesAfterNul(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string::size_type at = bytes.find('\0');
  while (at != std::string::npos && at < bytes.size()) {
    at = bytes.find_first_not_of('\0', at);
    if (at == std::string::npos) break;
    const std::string::size_type end = bytes.find('\0', at);
    for (std::string& line : SplitQueueText(bytes.substr(at, end - at))) {
      if (!line.empty()) lines.push_back(std::move(line));
    }
    at = end;
  }
  return lines;
}

}  // namespace

TMessageQueue::TMessageQueue(const std::string& path) : QueueFileName(path) { LoadQueueFile(); }

TMessageQueue::~TMessageQueue() = default;

void TMessageQueue::AddMessage(const std::string& message) {
  messages_.push_back(EncodeLineBreaks(message));
  queueBytes_ += messages_.back().size() + 2;
  try {
    AppendToQueueFile();
  } catch (const Exception& e) {
    queueBytes_ -= messages_.back().size() + 2;
    messages_.pop_back();
    throw Exception(e.Message() + " The report was not queued.");
  }
}

std::size_t TMessageQueue::GetQueueBytes() const { return queueBytes_; }

int TMessageQueue::GetMessageCount() const { return static_cast<int>(messages_.size()); }

std::string TMessageQueue::GetNextMessage() const {
  return messages_.empty() ? std::string() : messages_.front();
}

void TMessageQueue::NextMessageIsPrepped(const std::string& message) {
  if (messages_.empty())
    throw Exception(
        "(TMessageQueue::NextMessageIsPrepped) attempt to add illegal message to queue.");
  std::string previous = EncodeLineBreaks(message);
  messages_.front().swap(previous);
  try {
    SaveQueueFile();
  } catch (const Exception& e) {
    messages_.front().swap(previous);
    throw Exception(e.Message() + " The queue is unchanged.");
  }
  queueBytes_ = queueBytes_ - previous.size() + messages_.front().size();
}

void TMessageQueue::RemoveNextMessage() {
  if (messages_.empty()) {
    SaveQueueFile();
    return;
  }
  std::string removed = std::move(messages_.front());
  messages_.pop_front();
  try {
    SaveQueueFile();
  } catch (const Exception& e) {
    messages_.push_front(std::move(removed));
    throw Exception(e.Message() + " The queue is unchanged.");
  }
  queueBytes_ -= removed.size() + 2;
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
  afterNul_ = LinesAfterNul(bytes);
  const std::string ours = JoinQueueLines(messages_);
  queueBytes_ = ours.size();
  // Appending is only safe after a file that ends in a complete line of ours.
  fileMatches_ = bytes == ours;
}

void TMessageQueue::SaveQueueFile() {
  if (!afterNul_.empty()) {
    // Kept first: if this fails, the file is not rewritten and keeps them.
    KeepRejectedEntries(QueueFileName, afterNul_);
    afterNul_.clear();
  }
  try {
    durable_file::Replace(QueueFileName, JoinQueueLines(messages_));
  } catch (const Exception& e) {
    // The replace leaves the old file, which the caller's undo matches again;
    // but a failure after the rename (flushing the folder) cannot be told
    // apart, so the next change writes the complete list to be sure.
    fileMatches_ = false;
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
      // The file may have gone, or a failed append may not have been cut
      // back: from here on only the complete list is trusted.
      fileMatches_ = false;
    }
  }
  SaveQueueFile();
}
