#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/PostBuffer.h"

namespace {

using zarnic::PostBuffer;
using zarnic::PostCounts;
using zarnic::SendResult;
using zarnic::Verdict;

std::vector<std::wstring> Drain(PostBuffer& buffer) {
  std::vector<std::wstring> out;
  while (!buffer.Empty()) {
    out.push_back(buffer.Front());
    buffer.PopDelivered();
  }
  return out;
}

TEST(PostBufferTest, DeliversInPostingOrder) {
  PostBuffer buffer(10, 1000);
  for (const wchar_t* report : {L"a", L"b", L"c"}) EXPECT_TRUE(buffer.Push(report));
  EXPECT_EQ(Drain(buffer), (std::vector<std::wstring>{L"a", L"b", L"c"}));
  const PostCounts counts = buffer.Counts();
  EXPECT_EQ(counts.posted, 3u);
  EXPECT_EQ(counts.delivered, 3u);
  EXPECT_EQ(counts.waiting, 0u);
}

TEST(PostBufferTest, DropsWhatWouldPassEitherBound) {
  struct Case {
    const char* name;
    size_t max_reports, max_units;
    std::vector<std::wstring> posts;
    std::vector<bool> taken;
  } const cases[] = {
      {"report count", 2, 100, {L"a", L"b", L"c"}, {true, true, false}},
      {"units in all", 10, 5, {L"abc", L"de", L"f"}, {true, true, false}},
      {"one report longer than the buffer", 10, 5, {L"abcdef", L"a"}, {false, true}},
      {"empty reports count as reports", 2, 0, {L"", L"", L""}, {true, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PostBuffer buffer(c.max_reports, c.max_units);
    std::vector<bool> taken;
    for (const std::wstring& post : c.posts) taken.push_back(buffer.Push(post));
    EXPECT_EQ(taken, c.taken);
    size_t dropped = 0;
    for (bool t : c.taken) dropped += t ? 0 : 1;
    EXPECT_EQ(buffer.Counts().dropped, dropped);
    EXPECT_EQ(buffer.Counts().posted, c.posts.size() - dropped);
  }
}

TEST(PostBufferTest, RoomComesBackAsReportsLeave) {
  PostBuffer buffer(2, 4);
  EXPECT_TRUE(buffer.Push(L"ab"));
  EXPECT_TRUE(buffer.Push(L"cd"));
  EXPECT_FALSE(buffer.Push(L"e"));
  buffer.PopDelivered();
  EXPECT_EQ(buffer.Units(), 2u);
  EXPECT_TRUE(buffer.Push(L"ef"));
  buffer.PopRefused(SendResult{-1, Verdict::kTooLong, "too long"});
  EXPECT_EQ(Drain(buffer), std::vector<std::wstring>{L"ef"});
}

TEST(PostBufferTest, CountsRefusalsWithTheirReason) {
  PostBuffer buffer(10, 100);
  buffer.Push(L"a");
  buffer.Push(L"b");
  buffer.Push(L"c");
  buffer.NoteFailure(SendResult{-2, Verdict::kNotReady, "not available"});
  buffer.PopRefused(SendResult{-3, Verdict::kTooLong, "too long"});
  buffer.PopDelivered();
  const PostCounts counts = buffer.Counts();
  EXPECT_EQ(counts.refused, 1u);
  EXPECT_EQ(counts.delivered, 1u);
  EXPECT_EQ(counts.waiting, 1u);
  EXPECT_EQ(counts.last_refusal.description, "too long");
  EXPECT_EQ(counts.last_failure.description, "not available");
  EXPECT_EQ(counts.posted, counts.delivered + counts.refused + counts.waiting);
}

TEST(PostBufferTest, FrontStaysPutWhileReportsAreAdded) {
  PostBuffer buffer(100000, 1 << 30);
  buffer.Push(L"front");
  const std::wstring& front = buffer.Front();
  for (int i = 0; i < 50000; ++i) buffer.Push(L"more");
  EXPECT_EQ(&front, &buffer.Front());
  EXPECT_EQ(front, L"front");
}

}  // namespace
