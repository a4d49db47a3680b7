#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/PostQueue.h"

namespace {

using zarnic::PostQueue;
using Pushed = zarnic::PostQueue::Pushed;
using Outcome = zarnic::PostQueue::Outcome;

// Everything pushed so far, front first, each popped as delivered.
std::vector<std::wstring> Deliver(PostQueue& queue) {
  std::vector<std::wstring> delivered;
  queue.TakeArrivals();
  while (queue.HasFront()) {
    delivered.emplace_back(queue.Front());
    queue.PopFront(Outcome::kDelivered);
  }
  return delivered;
}

// A memory that counts its blocks, and can run out.
class CountingMemory : public zarnic::ReportMemory {
 public:
  void* Allocate(size_t bytes) override {
    if (exhausted) return nullptr;
    ++live;
    return ::operator new(bytes);
  }
  void Free(void* block) override {
    --live;
    ::operator delete(block);
  }
  int live = 0;
  bool exhausted = false;
};

TEST(PostQueueTest, DeliversInPushOrder) {
  PostQueue queue(10, 1000);
  for (const wchar_t* report : {L"a", L"b", L"c"}) EXPECT_EQ(queue.Push(report), Pushed::kTaken);
  queue.TakeArrivals();
  ASSERT_TRUE(queue.HasFront());
  EXPECT_EQ(queue.Front(), L"a");
  queue.Push(L"d");
  EXPECT_EQ(queue.Front(), L"a") << "a push leaves the front where it is";
  EXPECT_EQ(Deliver(queue), (std::vector<std::wstring>{L"a", L"b", L"c", L"d"}));
  EXPECT_FALSE(queue.TakeArrivals());
}

TEST(PostQueueTest, KeepsTheWholeTextNulsIncluded) {
  PostQueue queue(10, 1000);
  const std::wstring text(L"a\0b\x00e9", 4);
  queue.Push(text);
  queue.Push(L"");
  queue.Push(5, [](wchar_t* out) { std::wstring(L"fille").copy(out, 5); });
  EXPECT_EQ(Deliver(queue), (std::vector<std::wstring>{text, L"", L"fille"}));
}

TEST(PostQueueTest, DropsWhatWouldPassEitherBound) {
  struct Case {
    const char* name;
    size_t max_reports, max_units;
    std::vector<std::wstring> posts;
    std::vector<bool> taken;
  } const cases[] = {
      {"report count", 2, 100, {L"a", L"b", L"c"}, {true, true, false}},
      {"units in all", 10, 5, {L"abc", L"de", L"f"}, {true, true, false}},
      {"one report longer than the whole bound", 10, 5, {L"abcdef", L"a"}, {false, true}},
      {"empty reports count as reports", 2, 0, {L"", L"", L""}, {true, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PostQueue queue(c.max_reports, c.max_units);
    std::vector<bool> taken;
    size_t dropped = 0;
    for (const std::wstring& post : c.posts) {
      taken.push_back(queue.Push(post) != Pushed::kDropped);
      dropped += taken.back() ? 0 : 1;
    }
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(queue.Dropped(), dropped);
    EXPECT_EQ(queue.Posted(), c.posts.size() - dropped);
    EXPECT_EQ(queue.Waiting(), c.posts.size() - dropped);
  }
}

TEST(PostQueueTest, RoomComesBackOnlyWhenReportsLeave) {
  PostQueue queue(2, 4);
  EXPECT_NE(queue.Push(L"ab"), Pushed::kDropped);
  EXPECT_NE(queue.Push(L"cd"), Pushed::kDropped);
  queue.TakeArrivals();
  EXPECT_EQ(queue.Push(L"e"), Pushed::kDropped) << "taken is not yet delivered";
  queue.PopFront(Outcome::kDelivered);
  EXPECT_NE(queue.Push(L"ef"), Pushed::kDropped);
  queue.PopFront(Outcome::kRefused);
  EXPECT_NE(queue.Push(L"g"), Pushed::kDropped);
  queue.TakeArrivals();
  queue.PopFront(Outcome::kInDoubt);
  EXPECT_EQ(queue.Drop(), Pushed::kDropped) << "a report the caller could not take at all";
  EXPECT_EQ(queue.Delivered(), 1u);
  EXPECT_EQ(queue.Refused(), 1u);
  EXPECT_EQ(queue.InDoubt(), 1u);
  EXPECT_EQ(queue.Dropped(), 2u);
  EXPECT_EQ(queue.Posted(), 4u);
  EXPECT_EQ(queue.Waiting(), 1u);
  EXPECT_EQ(queue.Posted(),
            queue.Delivered() + queue.Refused() + queue.InDoubt() + queue.Waiting());
}

TEST(PostQueueTest, BlocksComeFromItsMemoryAndGoBack) {
  CountingMemory memory;
  {
    PostQueue queue(10, 100, memory);
    queue.Push(L"a");
    queue.Push(L"b");
    queue.Push(L"c");
    EXPECT_EQ(memory.live, 3);
    queue.TakeArrivals();
    queue.PopFront(Outcome::kDelivered);
    EXPECT_EQ(memory.live, 2);
    queue.Push(L"d");  // one taken, one pushed and not taken: both freed at the end
    memory.exhausted = true;
    EXPECT_EQ(queue.Push(L"e"), Pushed::kDropped) << "no memory: dropped";
    EXPECT_EQ(queue.Dropped(), 1u);
    EXPECT_EQ(queue.Waiting(), 3u) << "the room claimed for it is given back";
  }
  EXPECT_EQ(memory.live, 0);
}

TEST(PostQueueTest, APushAfterTheWorkerSleepsSaysToWakeIt) {
  PostQueue queue(10, 100);
  EXPECT_EQ(queue.Push(L"a"), Pushed::kTaken) << "the worker is not asleep";
  EXPECT_FALSE(queue.SleepUntilWoken()) << "a report waits: no sleeping";
  EXPECT_EQ(queue.Push(L"b"), Pushed::kTaken);
  queue.TakeArrivals();
  EXPECT_TRUE(queue.SleepUntilWoken());
  EXPECT_EQ(queue.Push(L"c"), Pushed::kTakenWakeWorker);
  EXPECT_EQ(queue.Push(L"d"), Pushed::kTaken) << "one wake is enough";
  queue.Awake();
  queue.TakeArrivals();
  EXPECT_TRUE(queue.SleepUntilWoken());
  queue.Awake();
  EXPECT_EQ(queue.Push(L"e"), Pushed::kTaken) << "awake again: nothing to wake";
}

TEST(PostQueueTest, ManyThreadsPushWhileTheWorkerTakes) {
  constexpr int kThreads = 4;
  constexpr int kEach = 20000;
  PostQueue queue(kThreads * kEach, kThreads * kEach * 16);
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&queue, t] {
      for (int i = 0; i < kEach; ++i) {
        queue.Push(std::to_wstring(t) + L":" + std::to_wstring(i));
      }
    });
  }
  std::vector<int> next(kThreads, 0);
  bool in_order = true;
  size_t seen = 0;
  while (seen < static_cast<size_t>(kThreads * kEach)) {
    queue.TakeArrivals();
    for (; queue.HasFront(); queue.PopFront(Outcome::kDelivered), ++seen) {
      const std::wstring report(queue.Front());
      const size_t colon = report.find(L':');
      const int thread = std::stoi(report.substr(0, colon));
      const int index = std::stoi(report.substr(colon + 1));
      in_order = in_order && index == next[thread];
      next[thread] = index + 1;
    }
  }
  for (std::thread& poster : posters) poster.join();
  EXPECT_TRUE(in_order) << "each thread's reports in the order it pushed them";
  EXPECT_EQ(queue.Posted(), static_cast<uint64_t>(kThreads * kEach));
  EXPECT_EQ(queue.Delivered(), static_cast<uint64_t>(kThreads * kEach));
  EXPECT_EQ(queue.Dropped(), 0u);
  EXPECT_EQ(queue.Waiting(), 0u);
}

}  // namespace
