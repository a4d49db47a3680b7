// The viewer's copy of the queue kept in step by short looks: after any mix
// of appends, preps and removals between looks, applying the edits of the
// looks to a list gives the queue's entries, front first; each look adds at
// most its limit, and a look at an unchanged queue edits nothing.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "durable_test_files.h"
#include "queue/core/Messagequeue.h"
#include "queue/core/ShownEntries.h"

namespace {

using Lines = std::deque<std::string>;

// A list box as the viewer edits it.
void Apply(const TListEdits& edits, Lines& list) {
  ASSERT_LE(edits.removeAtTop, list.size());
  list.erase(list.begin(), list.begin() + edits.removeAtTop);
  if (edits.replaceTop) {
    ASSERT_FALSE(list.empty());
    list.front() = edits.newTop;
  }
  list.insert(list.end(), edits.addAtBottom.begin(), edits.addAtBottom.end());
}

// Looks until the list is up to date; returns the number of looks.
int CatchUpFully(TShownEntries& shown, const TMessageQueue& queue, size_t limit, Lines& list) {
  int looks = 0;
  TListEdits edits;
  do {
    edits = shown.CatchUp(queue, limit);
    EXPECT_LE(edits.addAtBottom.size(), limit);
    Apply(edits, list);
    ++looks;
  } while (edits.more && looks < 10000);
  return looks;
}

std::string Post(int n) { return "POST:r" + std::to_string(n); }

class ShownEntriesTest : public testing::Test {
 public:  // the cases below change the queue through these
  test_files::TempDir dir_;
  TMessageQueue queue_{dir_.File("Zarnic_PRJ.qfi")};
  TShownEntries shown_;
  Lines list_;
  int next_ = 0;

  void Add(int count) {
    for (int i = 0; i < count; ++i) queue_.AddMessage(Post(next_++));
  }
  void Prep() { queue_.NextMessageIsPrepped("PREPPED:{G}|" + queue_.GetNextMessage()); }
  void Remove(int count) {
    for (int i = 0; i < count; ++i) queue_.RemoveNextMessage();
  }
};

TEST_F(ShownEntriesTest, EveryMixOfChangesBetweenLooksEndsInTheQueuesEntries) {
  struct Case {
    const char* name;
    std::function<void(ShownEntriesTest&)> change;
  };
  const Case cases[] = {
      {"nothing", [](ShownEntriesTest&) {}},
      {"appends", [](ShownEntriesTest& t) { t.Add(3); }},
      {"front prepared", [](ShownEntriesTest& t) { t.Prep(); }},
      {"front removed", [](ShownEntriesTest& t) { t.Remove(1); }},
      {"prepared, removed, next prepared",
       [](ShownEntriesTest& t) {
         t.Prep();
         t.Remove(1);
         t.Prep();
       }},
      {"more removed than shown, then appends",
       [](ShownEntriesTest& t) {
         t.Remove(t.queue_.GetMessageCount());
         t.Add(4);
         t.Remove(2);
       }},
      {"all removed", [](ShownEntriesTest& t) { t.Remove(t.queue_.GetMessageCount()); }},
      {"removal from an empty queue", [](ShownEntriesTest& t) { t.Remove(1); }},
      {"appends to an emptied queue", [](ShownEntriesTest& t) { t.Add(2); }},
      {"a long queue shown a chunk at a time", [](ShownEntriesTest& t) { t.Add(250); }},
      {"removals and appends", [](ShownEntriesTest& t) {
         t.Prep();
         t.Remove(7);
         t.Add(5);
       }}};
  Add(5);
  CatchUpFully(shown_, queue_, 16, list_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change(*this);
    CatchUpFully(shown_, queue_, 16, list_);
    EXPECT_EQ(list_, queue_.Messages());
  }
}

TEST_F(ShownEntriesTest, ALookAtAnUnchangedQueueEditsNothing) {
  Add(40);
  Prep();
  EXPECT_EQ(CatchUpFully(shown_, queue_, 16, list_), 3) << "40 lines, 16 a look";
  const TListEdits edits = shown_.CatchUp(queue_, 16);
  EXPECT_EQ(edits.removeAtTop, 0u);
  EXPECT_FALSE(edits.replaceTop);
  EXPECT_TRUE(edits.addAtBottom.empty());
  EXPECT_FALSE(edits.more);
}

TEST_F(ShownEntriesTest, ClearedItShowsTheQueueAnewFromItsFront) {
  Add(6);
  Remove(2);
  CatchUpFully(shown_, queue_, 4, list_);
  shown_.Clear();
  list_.clear();
  TMessageQueue reopened(queue_.QueueFileName);
  CatchUpFully(shown_, reopened, 4, list_);
  EXPECT_EQ(list_, reopened.Messages());
}

}  // namespace
