#include "queue/core/ShownEntries.h"

#include <algorithm>

#include "queue/core/Messagequeue.h"

void TShownEntries::Clear() {
  front_ = end_ = 0;
  top_.clear();
}

TListEdits TShownEntries::CatchUp(const TMessageQueue& queue, std::size_t limit) {
  TMessageQueue::TEntriesFrom now = queue.EntriesFrom(end_, limit);
  TListEdits edits;
  // Entries removed from the queue's front since the last look.
  const std::uint64_t removed = std::min(now.front, end_) - std::min(front_, now.front);
  edits.removeAtTop = static_cast<std::size_t>(std::min<std::uint64_t>(removed, end_ - front_));
  front_ = std::max(front_, now.front);
  end_ = std::max(end_, now.front);
  // Only the front changes in place. The line now at the top was not the top
  // at the last look when lines went: its text is not known, so it is set anew.
  if (end_ > front_ && (edits.removeAtTop > 0 || top_ != now.frontEntry)) {
    edits.replaceTop = true;
    edits.newTop = now.frontEntry;
  }
  // Whatever the list showed, its top line is now the queue's front (or the
  // first line added, which is the same entry).
  top_ = now.frontEntry;
  end_ += now.entries.size();
  edits.addAtBottom = std::move(now.entries);
  edits.more = end_ < now.end;
  return edits;
}
