// Post()'s buffer: reports in posting order, bounded by their number and by
// their UTF-16 code units in all, with the counts of what became of them.
// Plain logic, no locking: the client guards it with its own lock.
//
// The front report stays in place while the worker delivers it: references
// to it remain valid while Push() adds behind it (std::deque keeps its
// elements where they are when it grows at the back).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "ZarnicClient.h"

namespace zarnic {

class PostBuffer {
 public:
  PostBuffer(std::size_t max_reports, std::size_t max_units)
      : max_reports_(max_reports), max_units_(max_units) {}

  // Adds the report at the back; false (counted as dropped) when it would
  // take the buffer past either bound.
  bool Push(std::wstring report);

  bool Empty() const { return reports_.empty(); }
  std::size_t Size() const { return reports_.size(); }
  std::size_t Units() const { return units_; }
  const std::wstring& Front() const { return reports_.front(); }

  // Takes the front report out: delivered, or given up with the result that
  // says why.
  void PopDelivered();
  void PopRefused(const SendResult& why);
  // Whatever went wrong last, even if the report was offered again.
  void NoteFailure(const SendResult& failure) { counts_.last_failure = failure; }

  PostCounts Counts() const;

 private:
  void PopFront();

  std::size_t max_reports_;
  std::size_t max_units_;
  std::deque<std::wstring> reports_;
  std::size_t units_ = 0;
  PostCounts counts_;
};

}  // namespace zarnic
