// Post()'s way to the worker: any number of threads push reports, one worker
// delivers them, in the order the pushes happened. Plain C++17 atomics, no
// Windows headers.
//
// Push() never waits for the worker, nor for another thread that pushes: it
// claims room within the bounds with atomic counters, writes the report
// into one block from the queue's ReportMemory and links it into a
// lock-free list. So the game's thread pays for one allocation, the copy of
// its text and a few atomic operations, whatever the worker is doing. (A
// lock shared with the worker would make it wait whenever the worker,
// holding it, is descheduled; the process heap, shared with COM's
// marshalling on the worker, makes it wait the same way: hence a memory of
// the queue's own.)
//
// The worker sleeps in one of two ways: for a short while, after which it
// looks by itself (no Push() needs to wake it), or until woken. For the
// second it calls SleepUntilWoken() first; a Push() that comes after that
// returns kTakenWakeWorker, and its caller wakes the worker.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zarnic {

// Where the queue's report blocks come from. Thread-safe: Push() allocates
// on the posting threads, the worker frees.
class ReportMemory {
 public:
  virtual ~ReportMemory() = default;
  virtual void* Allocate(std::size_t bytes) = 0;  // nullptr when there is none
  virtual void Free(void* block) = 0;
};

// operator new and delete.
ReportMemory& DefaultReportMemory();

class PostQueue {
 public:
  enum class Pushed { kTaken, kTakenWakeWorker, kDropped };

  // At most max_reports reports and max_units UTF-16 code units in all wait
  // at any time (pushed, and not yet popped).
  PostQueue(std::size_t max_reports, std::size_t max_units,
            ReportMemory& memory = DefaultReportMemory());
  ~PostQueue();  // frees whatever is left
  PostQueue(const PostQueue&) = delete;
  PostQueue& operator=(const PostQueue&) = delete;

  // Any thread: a report of units UTF-16 code units, which fill(wchar_t*)
  // writes in place. kDropped (and counted) when it would pass a bound or no
  // memory is left.
  template <typename Fill>
  Pushed Push(std::size_t units, Fill&& fill) {
    Node* node = Claim(units);
    if (node == nullptr) return Pushed::kDropped;
    fill(node->Text());
    return Link(node);
  }
  Pushed Push(std::wstring_view report) {
    return Push(report.size(), [report](wchar_t* text) { report.copy(text, report.size()); });
  }

  // Any thread: a report the caller cannot take at all (too long to
  // convert), counted as dropped.
  Pushed Drop() {
    ++dropped_;
    return Pushed::kDropped;
  }

  // The worker (one thread). TakeArrivals() puts every report pushed so far
  // behind those taken before, oldest first; true when a report is at the
  // front. Front() stays valid until PopFront(), whatever Push() does.
  bool TakeArrivals();
  bool HasFront() const { return front_ != nullptr; }
  std::wstring_view Front() const { return {front_->Text(), front_->units}; }
  // What became of a report that leaves the queue.
  enum class Outcome { kDelivered, kRefused, kInDoubt };
  // The front report is done. Frees its room.
  void PopFront(Outcome outcome);
  // Before the worker sleeps until woken: false when reports have arrived
  // meanwhile (then it must not sleep).
  bool SleepUntilWoken();
  // The worker runs again, woken or not.
  void Awake() { worker_sleeping_.store(false); }

  // Any thread; each figure on its own is exact.
  std::uint64_t Posted() const { return posted_.load(); }
  std::uint64_t Dropped() const { return dropped_.load(); }
  std::uint64_t Delivered() const { return delivered_.load(); }
  std::uint64_t Refused() const { return refused_.load(); }
  std::uint64_t InDoubt() const { return in_doubt_.load(); }
  // Pushed and not yet popped: in the list, taken, or on their way.
  std::size_t Waiting() const { return reports_.load(); }

 private:
  // One block: the node, then its text.
  struct Node {
    Node* next;
    std::size_t units;
    wchar_t* Text() { return reinterpret_cast<wchar_t*>(this + 1); }
  };

  // Room in the bounds and a block for the report, or nullptr (counted).
  Node* Claim(std::size_t units);
  Pushed Link(Node* node);
  void FreeNode(Node* node);
  void FreeList(Node* node);
  // The figure a report that leaves with this outcome adds to.
  std::atomic<std::uint64_t>& Count(Outcome outcome);

  const std::size_t max_reports_;
  const std::size_t max_units_;
  ReportMemory& memory_;
  std::atomic<Node*> newest_{nullptr};  // pushed, not yet taken: newest first
  Node* front_ = nullptr;               // taken, oldest first (the worker's)
  Node* back_ = nullptr;
  std::atomic<std::size_t> reports_{0};
  std::atomic<std::size_t> units_{0};
  std::atomic<bool> worker_sleeping_{false};
  std::atomic<std::uint64_t> posted_{0};
  std::atomic<std::uint64_t> dropped_{0};
  std::atomic<std::uint64_t> delivered_{0};
  std::atomic<std::uint64_t> refused_{0};
  std::atomic<std::uint64_t> in_doubt_{0};
};

}  // namespace zarnic
