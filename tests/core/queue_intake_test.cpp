// What the intake lets into the queue: reports that can be sent with the
// settings of the moment, up to the queue's cap; and the rejected-entries
// file's own cap.
#include <gtest/gtest.h>

#include <string>

#include "app/core/ReportIntake.h"
#include "core/Exception.h"
#include "durable_test_files.h"
#include "queue/core/Messagequeue.h"
#include "queue/core/RejectedEntries.h"
#include "upload/core/RequestUrl.h"
#include "upload/core/StoreRequestLength.h"
#include "upload/core/UploadCycle.h"

namespace {

using test_files::ReadBytes;
using test_files::TempDir;
using test_files::WriteBytes;

class QueueIntakeTest : public testing::Test {
 protected:
  // The error of a refused report; empty when it was queued.
  std::string Refusal(TMessageQueue& queue, const std::string& report,
                      const PlaytesterSettings& settings = PlaytesterSettings()) {
    try {
      QueueReport(queue, report, settings);
      return "";
    } catch (const Exception& e) {
      return e.Message();
    }
  }

  TempDir dir_;
  std::string path_ = dir_.File("Zarnic_PRJ.qfi");
};

const PlaytesterSettings kJane{"http://library.example/Playtester1_HLClient_Entry.ASP", "Doe",
                               "Jane & Co", "jane@example.com"};

TEST_F(QueueIntakeTest, LongestReportJustFitsOneRequest) {
  const std::string guid = "{00000000-0000-0000-0000-000000000000}";
  for (const PlaytesterSettings& settings : {PlaytesterSettings(), kJane}) {
    SCOPED_TRACE(settings.CentralLibraryURL);
    const std::string query =
        BuildStoreQuery(guid, settings, std::string(LongestSendableReport(settings), 'r'));
    EXPECT_FALSE(RequestUrlTooLong(settings.CentralLibraryURL, query));
    EXPECT_TRUE(RequestUrlTooLong(settings.CentralLibraryURL, query + "r"));
  }
  // A URL that leaves no room for any report.
  PlaytesterSettings huge = kJane;
  huge.CentralLibraryURL = "http://h/" + std::string(10240, 'p');
  EXPECT_EQ(LongestSendableReport(huge), 0u);
}

// The limit is the store query as the upload would build it now: with the
// library URL and the encoded names and address of this moment.
TEST_F(QueueIntakeTest, ReportIsJudgedWithTheCurrentSettings) {
  const std::size_t longest = LongestSendableReport(kJane);
  const std::size_t alone = LongestSendableReport(PlaytesterSettings());
  ASSERT_LT(longest, alone);
  const struct {
    const char* name;
    std::size_t size;
    const char* refusal;  // nullptr: queued
  } cases[] = {
      {"longest with these settings", longest, nullptr},
      {"one over: the settings make it too long", longest + 1, "with the current settings"},
      {"fits only without settings", alone, "with the current settings"},
      {"fits not even alone", alone + 1, "too long to be sent ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TMessageQueue queue(path_);
    const int before = queue.GetMessageCount();
    const std::string refusal = Refusal(queue, std::string(c.size, 'r'), kJane);
    if (c.refusal == nullptr) {
      EXPECT_EQ(refusal, "");
    } else {
      EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
      EXPECT_NE(refusal.find("not queued"), std::string::npos) << refusal;
    }
    EXPECT_EQ(queue.GetMessageCount(), before + (c.refusal == nullptr ? 1 : 0));
  }
}

TEST_F(QueueIntakeTest, ReportThatCanNeverBeSentIsRefusedAtOnce) {
  const std::size_t longest = LongestSendableReport(PlaytesterSettings());
  const struct {
    const char* name;
    std::string report;
    bool queued;
  } cases[] = {
      {"longest", std::string(longest, 'r'), true},
      {"one over", std::string(longest + 1, 'r'), false},
      // A line break is kept as three bytes ("%0D"), and counts so.
      {"break pushes it over", std::string(longest - 2, 'r') + "\n", false},
      {"huge", std::string(1 << 20, 'r'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TMessageQueue queue(path_);
    const int before = queue.GetMessageCount();
    const std::string refusal = Refusal(queue, c.report);
    EXPECT_EQ(refusal.empty(), c.queued) << refusal;
    if (!c.queued) {
      EXPECT_NE(refusal.find("too long"), std::string::npos) << refusal;
      EXPECT_NE(refusal.find("not queued"), std::string::npos) << refusal;
    }
    EXPECT_EQ(queue.GetMessageCount(), before + (c.queued ? 1 : 0));
    EXPECT_EQ(TMessageQueue(path_).Messages(), queue.Messages());
  }
}

TEST_F(QueueIntakeTest, FullQueueRefusesTheNextReport) {
  // One entry that leaves room for exactly one more line of "POST:" + 10 bytes.
  const std::string last = "POST:" + std::string(10, 'r') + "\r\n";
  WriteBytes(path_, std::string(kQueueCapBytes - last.size() - 2, 'x') + "\r\n");
  TMessageQueue queue(path_);
  ASSERT_EQ(queue.GetQueueBytes(), kQueueCapBytes - last.size());
  const std::string too_many = Refusal(queue, std::string(11, 'r'));
  EXPECT_NE(too_many.find("queue is full"), std::string::npos) << too_many;
  EXPECT_EQ(queue.GetMessageCount(), 1);
  EXPECT_EQ(Refusal(queue, std::string(10, 'r')), "");
  EXPECT_EQ(queue.GetQueueBytes(), kQueueCapBytes);
  EXPECT_NE(Refusal(queue, "").find("queue is full"), std::string::npos);
  EXPECT_EQ(ReadBytes(path_).size(), kQueueCapBytes);
  // Uploads make room again.
  queue.RemoveNextMessage();
  EXPECT_EQ(Refusal(queue, "r=1"), "");
}

TEST_F(QueueIntakeTest, RejectedEntriesAreAppendedUpToTheirCap) {
  const std::string rejected = RejectedEntriesFileName(path_);
  KeepRejectedEntry(path_, "one");
  KeepRejectedEntries(path_, {"two", "three\nlines"});
  EXPECT_EQ(ReadBytes(rejected), "one\r\ntwo\r\nthree%0Alines\r\n");

  WriteBytes(rejected, std::string(kRejectedEntriesCapBytes - 7, 'x'));  // no last break
  try {
    KeepRejectedEntry(path_, "entry");  // CR LF + "entry" CR LF: one byte too many
    FAIL() << "the full file took an entry";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find(rejected), std::string::npos) << e.Message();
    EXPECT_NE(e.Message().find("full"), std::string::npos) << e.Message();
  }
  EXPECT_EQ(ReadBytes(rejected).size(), kRejectedEntriesCapBytes - 7);
  KeepRejectedEntry(path_, "ab");
  EXPECT_EQ(ReadBytes(rejected).size(), kRejectedEntriesCapBytes - 7 + 6);
}

}  // namespace
