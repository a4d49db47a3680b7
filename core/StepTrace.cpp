#include "core/StepTrace.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>

namespace step_trace {
namespace {

struct Entry {
  Step step;
  std::int64_t begin, end;
};

std::atomic<bool> on{false};
std::unique_ptr<Entry[]> entries;
std::size_t capacity = 0;
std::atomic<std::size_t> used{0};

const char* const kNames[] = {"call",         "call-convert",  "call-checks",   "queue-lock-wait",
                              "append-open",  "append-write",  "append-flush",  "append-close",
                              "timer",        "gui-posted",    "tick",          "request",
                              "rewrite-copy", "rewrite-chunk", "rewrite-merge", "rewrite-rename"};
static_assert(sizeof kNames / sizeof kNames[0] == static_cast<std::size_t>(Step::kCount),
              "a name for each step");

}  // namespace

const char* StepName(Step step) {
  return step < Step::kCount ? kNames[static_cast<std::size_t>(step)] : "?";
}

void Start(std::size_t room) {
  entries.reset(new Entry[room]);
  capacity = room;
  on.store(true, std::memory_order_release);
}

bool On() { return on.load(std::memory_order_relaxed); }

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void Record(Step step, std::int64_t begin, std::int64_t end) {
  if (!On()) return;
  const std::size_t slot = used.fetch_add(1, std::memory_order_relaxed);
  if (slot < capacity) entries[slot] = Entry{step, begin, end};
}

std::string Text() {
  std::string text;
  const std::size_t count = std::min(used.load(), capacity);
  for (std::size_t i = 0; i < count; ++i) {
    text += StepName(entries[i].step);
    text += ' ';
    text += std::to_string(entries[i].begin);
    text += ' ';
    text += std::to_string(entries[i].end);
    text += '\n';
  }
  return text;
}

}  // namespace step_trace
