// The queue with reports appended on one thread while the upload worker
// changes the front on another: an append never waits for the worker's
// rewrite, and a process killed at any step of the rewrite loses, doubles or
// reorders no acknowledged report.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "durable_test_files.h"
#include "queue/core/Messagequeue.h"

namespace {

using Step = TMessageQueue::RewriteStep;
using test_files::TempDir;

// Stands for the process dying: nothing of it runs on.
struct Killed {};

// The report inside an entry: "POST:r" and "PREPPED:g|r" both give r.
std::string ReportOf(const std::string& entry) {
  if (entry.rfind("POST:", 0) == 0) return entry.substr(5);
  const size_t bar = entry.find('|');
  return bar == std::string::npos ? entry : entry.substr(bar + 1);
}

std::string Prepped(const std::string& report) { return "PREPPED:{guid}|" + report; }

// While a front change writes its new file, another thread appends: the
// append must not wait for the rewrite, its line must reach the renamed file,
// and the change must touch only the front that was there when it began.
TEST(QueueConcurrencyTest, AppendDuringTheRewriteNeitherWaitsNorIsLost) {
  using Entries = std::deque<std::string>;
  struct Case {
    const char* name;
    Entries before;
    bool prep;  // NextMessageIsPrepped of the front's report, else RemoveNextMessage
    Entries after;
  };
  // A queue whose file takes several of the rewrite's chunks.
  Entries longer;
  for (int i = 0; longer.size() * 130 < 3 * TMessageQueue::kRewriteChunkBytes; ++i) {
    std::string entry = "POST:r" + std::to_string(i) + "&";
    entry.resize(128, 'x');
    longer.push_back(entry);
  }
  Entries longer_removed(longer.begin() + 1, longer.end());
  longer_removed.push_back("POST:c");
  const Case cases[] = {
      {"removal from a queue of several chunks", longer, false, longer_removed},
      {"prep", {"POST:a", "POST:b"}, true, {Prepped("a"), "POST:b", "POST:c"}},
      {"removal", {"POST:a", "POST:b"}, false, {"POST:b", "POST:c"}},
      // Nothing to remove: the report appended meanwhile stays.
      {"removal from an empty queue", {}, false, {"POST:c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // A file in the queue's own form, so the change takes the rewrite path.
    std::string file;
    for (const std::string& entry : c.before) file += entry + "\r\n";
    test_files::WriteBytes(dir.File("Zarnic_PRJ.qfi"), file);
    TMessageQueue queue(dir.File("Zarnic_PRJ.qfi"));
    queue.OnRewriteStep = [&](Step step) {
      if (step != Step::kWritten) return;
      auto append = std::async(std::launch::async, [&] { queue.AddMessage("POST:c"); });
      ASSERT_EQ(append.wait_for(std::chrono::seconds(20)), std::future_status::ready);
      append.get();
    };
    if (c.prep) {
      queue.NextMessageIsPrepped(Prepped("a"));
    } else {
      queue.RemoveNextMessage();
    }
    queue.OnRewriteStep = nullptr;

    EXPECT_EQ(queue.Messages(), c.after);
    EXPECT_EQ(queue.GetMessageCount(), static_cast<int>(c.after.size()));
    EXPECT_EQ(TMessageQueue(queue.QueueFileName).Messages(), c.after);
    std::string bytes;
    for (const std::string& entry : c.after) bytes += entry + "\r\n";
    EXPECT_EQ(test_files::ReadBytes(queue.QueueFileName), bytes);
    EXPECT_EQ(queue.GetQueueBytes(), bytes.size());
  }
}

// Several threads append while a worker preps and removes the front; the
// process is killed at one step of one rewrite (or not at all). The file that
// a restart reads holds every acknowledged report that was not removed,
// once, in the order of its appends.
class QueueKillTest : public testing::TestWithParam<int> {};

TEST_P(QueueKillTest, NothingAcknowledgedIsLostOrDoubledAndTheOrderHolds) {
  const int kill_at = GetParam();  // a RewriteStep, or -1: no kill
  constexpr int kAppenders = 3, kAppendsEach = 60, kFrontChanges = 24, kKilledChange = 9;
  TempDir dir;
  const std::string path = dir.File("Zarnic_PRJ.qfi");
  {
    TMessageQueue seed(path);
    for (int i = 0; i < 5; ++i) seed.AddMessage("POST:seed-" + std::to_string(i));
  }
  TMessageQueue queue(path);
  std::atomic<bool> dead{false};
  int changes = 0;
  queue.OnRewriteStep = [&](Step step) {
    if (changes == kKilledChange && static_cast<int>(step) == kill_at) {
      dead = true;
      throw Killed();
    }
  };

  std::vector<std::vector<std::string>> acknowledged(kAppenders);
  std::vector<std::thread> appenders;
  for (int t = 0; t < kAppenders; ++t) {
    appenders.emplace_back([&, t] {
      for (int i = 0; i < kAppendsEach && !dead; ++i) {
        const std::string report = "t" + std::to_string(t) + "-" + std::to_string(1000 + i);
        queue.AddMessage("POST:" + report);
        acknowledged[t].push_back(report);
      }
    });
  }
  std::vector<std::string> removed;
  std::string in_flight;  // the front whose change the kill interrupted
  bool in_flight_removal = false;
  std::thread worker([&] {
    while (changes < kFrontChanges && !dead) {
      const std::string front = queue.GetNextMessage();
      if (front.empty()) {
        std::this_thread::yield();
        continue;
      }
      const std::string report = ReportOf(front);
      in_flight = report;
      try {
        in_flight_removal = false;
        if (front.rfind("POST:", 0) == 0) queue.NextMessageIsPrepped(Prepped(report));
        ++changes;
        in_flight_removal = true;
        queue.RemoveNextMessage();
        ++changes;
      } catch (const Killed&) {
        return;
      }
      removed.push_back(report);
      in_flight.clear();
    }
  });
  worker.join();
  dead = true;  // the appenders stop with the process
  for (std::thread& appender : appenders) appender.join();

  const std::deque<std::string> on_disk = TMessageQueue(path).Messages();
  // The file is what memory says, plus the killed change when its rename
  // was on the disk.
  std::deque<std::string> expected = queue.Messages();
  if (kill_at == static_cast<int>(Step::kRenamed)) {
    ASSERT_FALSE(in_flight.empty());
    if (in_flight_removal) {
      expected.pop_front();
    } else {
      expected.front() = Prepped(in_flight);
    }
  }
  EXPECT_EQ(on_disk, expected);

  // Every acknowledged report is removed or on disk, once.
  std::map<std::string, int> seen;
  for (const std::string& report : removed) ++seen[report];
  for (const std::string& entry : on_disk) ++seen[ReportOf(entry)];
  if (kill_at == static_cast<int>(Step::kRenamed) && in_flight_removal) ++seen[in_flight];
  std::vector<std::string> all;
  for (int i = 0; i < 5; ++i) all.push_back("seed-" + std::to_string(i));
  for (const auto& reports : acknowledged) all.insert(all.end(), reports.begin(), reports.end());
  for (const std::string& report : all) EXPECT_EQ(seen[report], 1) << report;
  for (const auto& [report, count] : seen) EXPECT_EQ(count, 1) << report;

  // Each appender's reports keep their order: removed first, then on disk.
  std::vector<std::string> in_order = removed;
  for (const std::string& entry : on_disk) in_order.push_back(ReportOf(entry));
  std::map<char, std::string> last;
  for (const std::string& report : in_order) {
    if (report[0] != 't') continue;
    EXPECT_LT(last[report[1]], report);
    last[report[1]] = report;
  }
  if (kill_at >= 0) {
    EXPECT_TRUE(dead) << "the kill never came";
  }
}

std::string KillStepName(const testing::TestParamInfo<int>& info) {
  static const char* const kNames[] = {"NoKill", "TempWritten", "LinesAdded", "Renamed"};
  return kNames[info.param + 1];
}

INSTANTIATE_TEST_SUITE_P(EachStep, QueueKillTest,
                         testing::Values(-1, static_cast<int>(Step::kWritten),
                                         static_cast<int>(Step::kLinesAdded),
                                         static_cast<int>(Step::kRenamed)),
                         KillStepName);

}  // namespace
