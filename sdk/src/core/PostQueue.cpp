#include "PostQueue.h"

#include <cstdint>
#include <new>

namespace zarnic {

namespace {

class OperatorNewMemory : public ReportMemory {
 public:
  void* Allocate(std::size_t bytes) override { return ::operator new(bytes, std::nothrow); }
  void Free(void* block) override { ::operator delete(block); }
};

// Adds amount to used unless that would pass limit.
bool ClaimRoom(std::atomic<std::size_t>& used, std::size_t amount, std::size_t limit) {
  std::size_t now = used.load();
  do {
    if (amount > limit - now) return false;
  } while (!used.compare_exchange_weak(now, now + amount));
  return true;
}

}  // namespace

ReportMemory& DefaultReportMemory() {
  static OperatorNewMemory memory;
  return memory;
}

PostQueue::PostQueue(std::size_t max_reports, std::size_t max_units, ReportMemory& memory)
    : max_reports_(max_reports), max_units_(max_units), memory_(memory) {}

PostQueue::~PostQueue() {
  FreeList(newest_.exchange(nullptr));
  FreeList(front_);
}

void PostQueue::FreeNode(Node* node) {
  node->~Node();
  memory_.Free(node);
}

void PostQueue::FreeList(Node* node) {
  while (node != nullptr) {
    Node* next = node->next;
    FreeNode(node);
    node = next;
  }
}

PostQueue::Node* PostQueue::Claim(std::size_t units) {
  // (The bound on units keeps the block's size from overflowing, unless the
  // bound itself is absurd.)
  const bool sized = units <= (SIZE_MAX - sizeof(Node)) / sizeof(wchar_t);
  if (sized && ClaimRoom(reports_, 1, max_reports_)) {
    if (ClaimRoom(units_, units, max_units_)) {
      void* block = memory_.Allocate(sizeof(Node) + units * sizeof(wchar_t));
      if (block != nullptr) return new (block) Node{nullptr, units};
      units_.fetch_sub(units);
    }
    reports_.fetch_sub(1);
  }
  ++dropped_;
  return nullptr;
}

PostQueue::Pushed PostQueue::Link(Node* node) {
  ++posted_;
  node->next = newest_.load();
  while (!newest_.compare_exchange_weak(node->next, node)) {
  }
  // Sequentially consistent with SleepUntilWoken(): either the worker sees
  // this report before it sleeps, or this sees that it sleeps.
  return worker_sleeping_.exchange(false) ? Pushed::kTakenWakeWorker : Pushed::kTaken;
}

bool PostQueue::TakeArrivals() {
  // The list runs newest first: turned round, it goes behind the taken ones.
  Node* oldest = nullptr;
  Node* newest = newest_.exchange(nullptr);
  for (Node* node = newest; node != nullptr;) {
    Node* next = node->next;
    node->next = oldest;
    oldest = node;
    node = next;
  }
  if (oldest != nullptr) {
    if (back_ != nullptr) {
      back_->next = oldest;
    } else {
      front_ = oldest;
    }
    back_ = newest;
  }
  return front_ != nullptr;
}

std::atomic<std::uint64_t>& PostQueue::Count(Outcome outcome) {
  switch (outcome) {
    case Outcome::kDelivered:
      return delivered_;
    case Outcome::kRefused:
      return refused_;
    case Outcome::kInDoubt:
      break;
  }
  return in_doubt_;
}

void PostQueue::PopFront(Outcome outcome) {
  Node* node = front_;
  front_ = node->next;
  if (front_ == nullptr) back_ = nullptr;
  const std::size_t units = node->units;
  FreeNode(node);
  ++Count(outcome);
  units_.fetch_sub(units);
  reports_.fetch_sub(1);
}

bool PostQueue::SleepUntilWoken() {
  worker_sleeping_.store(true);
  if (newest_.load() == nullptr) return true;
  worker_sleeping_.store(false);
  return false;
}

}  // namespace zarnic
