#include "queue/core/Messagequeue.h"

#include <algorithm>

#include "core/DurableFile.h"
#include "core/Exception.h"
#include "core/StepTrace.h"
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

Exception WriteError(const std::string& path, const Exception& e) {
  return Exception("(TMessageQueue::SaveQueueFile) unable to write the queue file " + path + " (" +
                   e.Message() + ").");
}

}  // namespace

TMessageQueue::TMessageQueue(const std::string& path) : QueueFileName(path) { LoadQueueFile(); }

TMessageQueue::~TMessageQueue() = default;

void TMessageQueue::AddMessage(const std::string& message) {
  std::unique_lock<std::mutex> lock(lock_, std::defer_lock);
  {
    step_trace::Scope timed(step_trace::Step::kQueueLockWait);
    lock.lock();
  }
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

std::size_t TMessageQueue::GetQueueBytes() const {
  std::lock_guard<std::mutex> lock(lock_);
  return queueBytes_;
}

int TMessageQueue::GetMessageCount() const {
  std::lock_guard<std::mutex> lock(lock_);
  return static_cast<int>(messages_.size());
}

std::string TMessageQueue::GetNextMessage() const {
  std::lock_guard<std::mutex> lock(lock_);
  return messages_.empty() ? std::string() : messages_.front();
}

std::deque<std::string> TMessageQueue::Messages() const {
  std::lock_guard<std::mutex> lock(lock_);
  return messages_;
}

TMessageQueue::TEntriesFrom TMessageQueue::EntriesFrom(std::uint64_t from,
                                                       std::size_t limit) const {
  std::lock_guard<std::mutex> lock(lock_);
  TEntriesFrom slice;
  slice.front = removed_;
  slice.end = removed_ + messages_.size();
  if (!messages_.empty()) slice.frontEntry = messages_.front();
  const std::size_t first =
      from > removed_ ? static_cast<std::size_t>(std::min<std::uint64_t>(from, slice.end) - removed_)
                      : 0;
  const std::size_t count = std::min(limit, messages_.size() - first);
  slice.entries.assign(messages_.begin() + first, messages_.begin() + first + count);
  return slice;
}

void TMessageQueue::NextMessageIsPrepped(const std::string& message) {
  const std::string entry = EncodeLineBreaks(message);
  ChangeFront(&entry);
}

void TMessageQueue::RemoveNextMessage() { ChangeFront(nullptr); }

std::string TMessageQueue::RewritePath() const { return durable_file::TempPathFor(QueueFileName); }

void TMessageQueue::ChangeFront(const std::string* new_front) {
  std::lock_guard<std::mutex> one_at_a_time(front_change_);
  std::unique_lock<std::mutex> lock(lock_);
  if (new_front != nullptr && messages_.empty())
    throw Exception(
        "(TMessageQueue::NextMessageIsPrepped) attempt to add illegal message to queue.");
  if (!fileMatches_) {
    // A file not in our form (or after a failed write): only the complete
    // list from memory is trusted, written at once. Rare: the first change
    // after such a start, or after a failure.
    ChangeFrontInOneWrite(new_front);
    return;
  }
  // Whether there was a front to change when the rewrite began: a removal
  // from an empty queue drops nothing, not a report appended meanwhile.
  const bool had_front = !messages_.empty();
  // The entries the new file holds so far, the front counted. Positions stay
  // put while the rewrite runs: appends only add at the back, and only a
  // front change (one at a time) touches the front.
  std::size_t covered = had_front ? 1 : 0;
  const std::size_t first_end = messages_.size();
  std::string chunk = new_front != nullptr ? QueueLine(*new_front) : std::string();
  covered = AddLines(&chunk, covered, first_end);
  rewriting_ = true;
  struct EndOfRewrite {
    TMessageQueue& queue;
    std::unique_lock<std::mutex>& lock;
    ~EndOfRewrite() {
      if (!lock.owns_lock()) lock.lock();
      queue.rewriting_ = false;
    }
  } end_of_rewrite{*this, lock};
  lock.unlock();
  // The long part, while reports go on being appended to the queue file: the
  // whole list in chunks, each flushed on its own, so that no flush of the
  // rewrite carries more than a chunk for an append's flush to wait behind,
  // and the lock is held only to copy one chunk's entries.
  const std::string next = RewritePath();
  durable_file::AppendFile file;
  bool renamed = false;
  try {
    {
      step_trace::Scope timed(step_trace::Step::kRewriteChunk);
      durable_file::Write(next, chunk);  // created with the first chunk
    }
    while (covered < first_end) {
      chunk.clear();
      {
        step_trace::Scope timed(step_trace::Step::kRewriteCopy);
        std::lock_guard<std::mutex> relock(lock_);
        covered = AddLines(&chunk, covered, first_end);
      }
      step_trace::Scope timed(step_trace::Step::kRewriteChunk);
      file.Append(next, chunk);
    }
    Step(RewriteStep::kWritten);
    // Catching up outside the lock leaves less to add under it; a bounded
    // number of rounds, as reports may keep arriving.
    for (int round = 0; round < 2; ++round) {
      std::string more;
      {
        std::lock_guard<std::mutex> relock(lock_);
        more = LinesFrom(covered);
        covered = messages_.size();
      }
      if (more.empty()) break;
      file.Append(next, more);
    }
    lock.lock();
    {
      step_trace::Scope timed(step_trace::Step::kRewriteMerge);
      const std::string more = LinesFrom(covered);
      if (!more.empty()) file.Append(next, more);
    }
    file.Close();
    Step(RewriteStep::kLinesAdded);
    renamed = true;  // from here a failure may have left either file in place
    {
      step_trace::Scope timed(step_trace::Step::kRewriteRename);
      appender_.Close();  // a file held open cannot be renamed over
      durable_file::MoveOver(next, QueueFileName);
    }
    Step(RewriteStep::kRenamed);
    if (new_front != nullptr) {
      queueBytes_ = queueBytes_ - messages_.front().size() + new_front->size();
      messages_.front() = *new_front;
    } else if (had_front) {
      queueBytes_ -= messages_.front().size() + 2;
      messages_.pop_front();
      ++removed_;
    }
    fileMatches_ = true;
  } catch (const Exception& e) {
    if (renamed) {
      if (!lock.owns_lock()) lock.lock();
      fileMatches_ = false;
    }
    throw Exception(WriteError(QueueFileName, e).Message() + " The queue is unchanged.");
  }
}

std::size_t TMessageQueue::AddLines(std::string* chunk, std::size_t first, std::size_t end) const {
  std::size_t i = first;
  for (; i < end && chunk->size() < kRewriteChunkBytes; ++i) {
    chunk->append(messages_[i]).append("\r\n");
  }
  return i;
}

void TMessageQueue::ChangeFrontInOneWrite(const std::string* new_front) {
  if (new_front != nullptr) {
    std::string previous = *new_front;
    messages_.front().swap(previous);
    try {
      SaveQueueFile();
    } catch (const Exception& e) {
      messages_.front().swap(previous);
      throw Exception(e.Message() + " The queue is unchanged.");
    }
    queueBytes_ = queueBytes_ - previous.size() + messages_.front().size();
    return;
  }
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
  ++removed_;
}

std::string TMessageQueue::LinesFrom(std::size_t first) const {
  std::size_t size = 0;
  for (std::size_t i = first; i < messages_.size(); ++i) size += messages_[i].size() + 2;
  std::string lines;
  lines.reserve(size);
  for (std::size_t i = first; i < messages_.size(); ++i) lines.append(messages_[i]).append("\r\n");
  return lines;
}

void TMessageQueue::Step(RewriteStep step) {
  if (OnRewriteStep) OnRewriteStep(step);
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
    appender_.Close();  // a file held open cannot be replaced
    durable_file::Replace(QueueFileName, JoinQueueLines(messages_));
  } catch (const Exception& e) {
    // The replace leaves the old file, which the caller's undo matches again;
    // but a failure after the rename (flushing the folder) cannot be told
    // apart, so the next change writes the complete list to be sure.
    fileMatches_ = false;
    throw WriteError(QueueFileName, e);
  }
  fileMatches_ = true;
}
void TMessageQueue::AppendToQueueFile() {
  if (fileMatches_) {
    try {
      appender_.Append(QueueFileName, QueueLine(messages_.back()));
      return;
    } catch (const Exception& e) {
      // The file may have gone, or a failed append may not have been cut
      // back: from here on only the complete list is trusted.
      fileMatches_ = false;
      if (rewriting_) throw WriteError(QueueFileName, e);
    }
  }
  if (rewriting_) {
    // A whole rewrite now would go through the front change's file; its
    // rename brings the file back in line with the entries.
    throw Exception("(TMessageQueue::SaveQueueFile) unable to write the queue file " +
                    QueueFileName + " (an earlier write failed; the queue is being rewritten).");
  }
  SaveQueueFile();
}
