// TShownEntries: what the queue viewer's list shows, kept in step with the
// queue by short looks. Each look copies only what changed since the last
// one (under the queue's lock, at most a given number of entries) and gives
// the edits that bring the list up to date: lines removed at the top, the
// top line replaced (a front entry prepared for upload), lines added at the
// bottom. So neither the lock nor the list's work grows with the queue's
// length, except while a long queue is first shown, a chunk per look.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class TMessageQueue;

struct TListEdits {
  std::size_t removeAtTop = 0;  // first, delete this many lines at the top
  bool replaceTop = false;      // then line 0 becomes newTop
  std::string newTop;
  std::vector<std::string> addAtBottom;  // then add these at the bottom
  bool more = false;  // the list is not up to date yet: look again soon
};

class TShownEntries {
 public:
  // The list is empty: it shows no entry (a new queue, or none at all).
  void Clear();
  // One look at queue: the edits to apply to a list that shows what this
  // object remembers, adding at most limit lines.
  TListEdits CatchUp(const TMessageQueue& queue, std::size_t limit);

 private:
  std::uint64_t front_ = 0;  // the position of the top line
  std::uint64_t end_ = 0;    // the position after the bottom line
  std::string top_;          // the top line's text
};
