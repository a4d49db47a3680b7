// TMessageQueue: the persistent first-in, first-out queue of reports waiting
// for upload. Mirrored in the queue file, one entry per line (CR LF), so that
// reports survive a crash or restart. Every change is on disk before the
// operation returns.
//
// Threads. Reports are appended on the COM thread while the upload worker
// changes the front; every operation may run on any thread. One lock guards
// the entries and the file; it is held across an append (the report's own
// write and flush, which its caller waits for) but never across the worker's
// rewrite of the whole file: a front change writes the entries to a file of
// its own beside the queue in chunks (kRewriteChunkBytes), each copied under
// the lock and written and flushed without it, so that an append never waits
// behind a flush of megabytes; then, under the lock again, it adds what was
// appended meanwhile and renames the file over the queue file. Only one front
// change runs at a time; GetNextMessage is the front that the next front
// change replaces or removes.
//
// Entries are kept one line each: CR, LF and NUL in a new entry are stored
// as "%0D", "%0A" and "%00" (see EncodeLineBreaks in QueueLines.h), in
// memory and on disk alike, and nothing is decoded when the file is read.
//
// Writing. The file is never deleted. Appends go through a handle kept open
// from one append to the next (opening the file by its path is most of an
// append's cost besides the flush); it is closed, under the lock, before a
// rename or replace puts another file in its place, and the next append
// opens the new file.
// A front change (NextMessageIsPrepped, RemoveNextMessage) writes the whole
// list to RewritePath(), flushes it and renames it over the queue file, so a
// crash leaves the old or the new file whole, each holding every line that
// was acknowledged before it.
// AddMessage appends the one new line and flushes it, so its cost does not
// grow with the queue; it does so only while the file is known to hold
// exactly the entries in memory, in the form written here. Otherwise (no
// file yet, a file written by other hands, cut at a NUL or lacking its last
// break, or a failed earlier write) the next change rewrites the whole file.
//
// Failed writes. Every change is undone in memory when its write fails, so
// the entries in memory are always the entries on disk and an error means
// the change did not happen (a failed AddMessage: the report is not queued).
//
// A NUL byte ends the entries, but lines after it are kept in the
// rejected-entries file (RejectedEntries.h) before the first rewrite.
//
// Torn append. A crash in the middle of AddMessage can leave the leading part
// of the new line at the end of the file; the lines before it are never
// touched. That part cannot be told from a last line written without a break,
// so at the next start it reads like one: as the last entry (a cut-short copy
// of a report whose AddMessage never returned), or as nothing when the crash
// left only zero bytes (reading stops at a NUL). Such a file is not in the
// form written here, so the first change rewrites it whole and later lines
// never join the torn one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/DurableFile.h"

class TMessageQueue {
 public:
  // Loads the queue file at path; a missing file gives an empty queue.
  // Throws Exception naming the file when it exists but cannot be read.
  explicit TMessageQueue(const std::string& path);
  virtual ~TMessageQueue();
  TMessageQueue(const TMessageQueue&) = delete;
  TMessageQueue& operator=(const TMessageQueue&) = delete;

  // Appends at the back and makes it durable. Throws Exception naming the
  // file if it cannot be written; the entry is then not queued.
  void AddMessage(const std::string& message);
  int GetMessageCount() const;
  // The size of the queue file for these entries, in bytes.
  std::size_t GetQueueBytes() const;
  // A copy of the front entry, or empty text when there is none.
  std::string GetNextMessage() const;
  // Replaces the front entry. Throws Exception on an empty queue, or naming
  // the file when it cannot be written; either way nothing changes.
  void NextMessageIsPrepped(const std::string& message);
  // Drops the front entry if there is one; rewrites the file either way.
  // Throws Exception naming the file when it cannot be written; the entry
  // then stays at the front.
  void RemoveNextMessage();

  // A copy of every entry, front first.
  std::deque<std::string> Messages() const;

  // For a reader that keeps its own copy of the list (the queue viewer) and
  // catches up in short looks instead of copying the whole queue each time.
  // Every entry has a position: the front's is the number of entries removed
  // from the front since the queue was opened, and positions never move.
  struct TEntriesFrom {
    std::uint64_t front = 0;  // the front entry's position
    std::uint64_t end = 0;    // the position after the back entry
    std::string frontEntry;   // the front entry now, empty when there is none
    // Copies of the entries from position max(from, front) on, at most limit.
    std::vector<std::string> entries;
  };
  TEntriesFrom EntriesFrom(std::uint64_t from, std::size_t limit) const;

  const std::string QueueFileName;

  // The steps of a front change's rewrite, for tests that stop the process
  // at each one: the new file is written and flushed (queue file untouched),
  // the lines appended meanwhile are added to it, it was renamed over the
  // queue file (the entries in memory not yet changed). The last two run
  // under the lock.
  enum class RewriteStep { kWritten, kLinesAdded, kRenamed };
  std::function<void(RewriteStep)> OnRewriteStep;
  // A front change writes and flushes the new file in chunks of about this
  // many bytes.
  static constexpr std::size_t kRewriteChunkBytes = 256 * 1024;
  // The file that a front change writes before it renames it: the one
  // temporary file of the queue (durable_file::TempPathFor).
  std::string RewritePath() const;

 private:
  void LoadQueueFile();
  // Writes the complete list through a temporary file. Under lock_.
  void SaveQueueFile();
  // Makes the front new_front (or drops it when new_front is null) in the
  // file and then in memory; see Threads above.
  void ChangeFront(const std::string* new_front);
  // The lines of the entries from index first on. Under lock_.
  std::string LinesFrom(std::size_t first) const;
  // Appends to *chunk the lines of the entries from index first on, before
  // end, until it holds kRewriteChunkBytes; returns the index after the last
  // one added. Under lock_.
  std::size_t AddLines(std::string* chunk, std::size_t first, std::size_t end) const;
  // The old way, all under lock_: change in memory, write the complete list.
  void ChangeFrontInOneWrite(const std::string* new_front);
  void Step(RewriteStep step);
  // Appends the back entry's line, or writes the complete list when the file
  // is not known to match the entries before it.
  void AppendToQueueFile();

  mutable std::mutex lock_;  // the entries, the fields below and the queue file
  durable_file::AppendFile appender_;  // the queue file, open between appends
  std::mutex front_change_;  // one front change at a time; never taken under lock_
  std::deque<std::string> messages_;
  // True while the file holds exactly JoinQueueLines(messages_).
  bool fileMatches_ = false;
  // True while a front change writes RewritePath() without the lock: an
  // append that fails meanwhile does not fall back to a whole rewrite, which
  // would go through the same file.
  bool rewriting_ = false;
  std::size_t queueBytes_ = 0;  // JoinQueueLines(messages_).size()
  std::uint64_t removed_ = 0;   // entries removed from the front: the front's position
  // Lines that followed a NUL in the loaded file, for the rejected-entries
  // file before the first rewrite drops them from the queue file.
  std::vector<std::string> afterNul_;
};
