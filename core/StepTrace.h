// A test-only record of where the gateway's time goes: when each step of a
// COM call (conversion, checks, the queue's lock, the append's open, write,
// flush and close) and of the upload worker (a tick, its requests, the
// rewrite's copy, writes, flushes, merge and rename) began and ended, on the
// steady clock, which all processes of one machine share. A benchmark that
// times its calls from outside lines them up with these records to find what
// held a slow call.
//
// Off unless the harness asked for it (app/Gateway starts it when it finds
// kTraceFileName beside the program, and writes the records there at exit);
// off, a step costs one relaxed atomic load. Recording takes no lock: a slot
// is claimed with one atomic increment, and records beyond the capacity are
// dropped. Text() is for the end, once no thread records any more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace step_trace {

// The request file a test harness writes beside the program file.
inline constexpr char kTraceFileName[] = "Zarnic_PRJ.test-trace";

enum class Step : std::uint8_t {
  kCall,           // SendString1, whole
  kCallConvert,    // the BSTR to ANSI text
  kCallChecks,     // the intake's length and cap checks
  kQueueLockWait,  // waiting for the queue's lock (an append)
  kAppendOpen,     // opening the queue file for an append
  kAppendWrite,
  kAppendFlush,
  kAppendClose,
  kTimer,          // the upload timer's handler (GUI thread)
  kGuiPosted,      // a record or error the worker posted, shown on the GUI thread
  kTick,           // one upload tick on the worker
  kRequest,        // one request to the library
  kRewriteCopy,    // copying one chunk's entries for the rewrite, under the queue's lock
  kRewriteChunk,   // writing and flushing one chunk of the rewrite's file
  kRewriteMerge,   // under the lock: the lines appended meanwhile, their flush
  kRewriteRename,  // under the lock: the rename over the queue file
  kCount
};

const char* StepName(Step step);

// Starts recording with room for capacity records. Before the threads that
// record begin, once.
void Start(std::size_t capacity);
bool On();
// Nanoseconds on the steady clock.
std::int64_t Now();
void Record(Step step, std::int64_t begin, std::int64_t end);
// One line per record, in the order recorded: "<step name> <begin> <end>".
std::string Text();

// Records the time from its construction to its end.
class Scope {
 public:
  explicit Scope(Step step) : step_(step), begin_(On() ? Now() : 0) {}
  ~Scope() {
    if (begin_ != 0) Record(step_, begin_, Now());
  }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  Step step_;
  std::int64_t begin_;
};

}  // namespace step_trace
