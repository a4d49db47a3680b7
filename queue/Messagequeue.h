// TMessageQueue: the persistent first-in, first-out queue of reports waiting
// for upload. Mirrored in the queue file, one entry per line (CR LF), so that
// reports survive a crash or restart. Every change is on disk before the
// operation returns. Not thread-safe: the GUI thread is its only user.
#pragma once

#include <deque>
#include <string>

class TMessageQueue {
 public:
  // Loads the queue file at path; a missing file gives an empty queue.
  // Throws Exception naming the file when it exists but cannot be read.
  explicit TMessageQueue(const std::string& path);
  virtual ~TMessageQueue();
  TMessageQueue(const TMessageQueue&) = delete;
  TMessageQueue& operator=(const TMessageQueue&) = delete;

  // Appends at the back and makes it durable. Throws Exception naming the
  // file if it cannot be written; the entry stays queued in memory.
  void AddMessage(const std::string& message);
  int GetMessageCount() const;
  // A copy of the front entry, or empty text when there is none.
  std::string GetNextMessage() const;
  // Replaces the front entry. Throws Exception on an empty queue.
  void NextMessageIsPrepped(const std::string& message);
  // Drops the front entry if there is one; rewrites the file either way.
  void RemoveNextMessage();

  // Every entry, front first (for the queue viewer).
  const std::deque<std::string>& Messages() const { return messages_; }

  const std::string QueueFileName;

 private:
  void LoadQueueFile();
  void SaveQueueFile();

  std::deque<std::string> messages_;
};
