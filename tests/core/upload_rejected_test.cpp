// Entries the upload can never send leave the real queue file for the file
// beside it, and every other report still goes through, in order.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Exception.h"
#include "durable_test_files.h"
#include "queue/core/Messagequeue.h"
#include "queue/core/RejectedEntries.h"
#include "upload/core/ReportQueueUpload.h"
#include "upload/core/UploadCycle.h"

namespace {

using test_files::ReadBytes;
using test_files::TempDir;
using test_files::WriteBytes;

// Stores each GUID once and says yes to the GUIDs it holds.
struct HonestLibrary : LibraryTransport {
  int Get(const std::string&, const std::string& query, std::string& response) override {
    if (query.rfind("VerifyRecord=", 0) == 0) {
      response = "!false!";
      for (const auto& record : records) {
        if (query == BuildVerificationQuery(record.first)) response = "!true!";
      }
    } else {
      const std::string guid = query.substr(10, query.find('&') - 10);
      const std::string report = query.substr(query.rfind('&') + 1);
      if (records.emplace(guid, report).second) order.push_back(report);
      response = "!true!";
    }
    return 200;
  }
  std::map<std::string, std::string> records;
  std::vector<std::string> order;
};

struct SerialGuids : RecordGuidSource {
  std::string NewGuidText() override {
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-AAAA-BBBB-CCCC-DDDDDDDDDDDD}", ++count);
    return text;
  }
  unsigned count = 0;
};

struct FixedSettings : PlaytesterSettingsSource {
  PlaytesterSettings Current() const override { return {"http://lib/p", "L", "F", "e@x"}; }
};

class RejectedEntriesTest : public testing::Test {
 protected:
  TempDir dir_;
  std::string queue_file_ = dir_.File("Zarnic_PRJ.qfi");
  std::string rejected_file_ = dir_.File("Zarnic_PRJ.qfi.rejected");
};

TEST_F(RejectedEntriesTest, MalformedEntriesMoveAsideAndTheRestIsDelivered) {
  WriteBytes(queue_file_,
             "POST:n=1\r\nhello\r\nPOST:n=2\r\nPREPPED:{no-bar}n=x\r\nlabel:n=y\r\nPOST:n=3\r\n");
  auto queue = std::make_unique<TMessageQueue>(queue_file_);
  const std::atomic<bool> uploading{true};
  ReportQueueUpload upload_queue(*queue, uploading);
  HonestLibrary library;
  SerialGuids guids;
  FixedSettings settings;

  std::vector<std::string> errors;
  for (int tick = 0; tick < 10 && queue->GetMessageCount() > 0; ++tick) {
    try {
      RunTick(upload_queue, library, guids, settings);
    } catch (const std::exception& e) {
      errors.push_back(e.what());
    }
  }
  EXPECT_EQ(library.order, (std::vector<std::string>{"n=1", "n=2", "n=3"}));
  EXPECT_EQ(errors.size(), 3u) << "each unsendable entry is reported once";
  EXPECT_EQ(ReadBytes(queue_file_), "");
  EXPECT_EQ(ReadBytes(rejected_file_), "hello\r\nPREPPED:{no-bar}n=x\r\nlabel:n=y\r\n");
  EXPECT_EQ(dir_.Names(), (std::vector<std::string>{"Zarnic_PRJ.qfi", "Zarnic_PRJ.qfi.rejected"}));
}

TEST_F(RejectedEntriesTest, AppendsAfterAnEarlierFileEvenWithoutItsLastBreak) {
  EXPECT_EQ(RejectedEntriesFileName(queue_file_), rejected_file_);
  WriteBytes(rejected_file_, "old1\r\nold2");
  KeepRejectedEntry(queue_file_, "new");
  KeepRejectedEntry(queue_file_, "newer");
  EXPECT_EQ(ReadBytes(rejected_file_), "old1\r\nold2\r\nnew\r\nnewer\r\n");
}

TEST_F(RejectedEntriesTest, AFileThatCannotBeWrittenKeepsTheEntryQueued) {
  // A directory where the file should be: neither readable nor replaceable.
  std::filesystem::create_directory(rejected_file_);
  WriteBytes(queue_file_, "hello\r\nPOST:n=1\r\n");
  TMessageQueue queue(queue_file_);
  const std::atomic<bool> uploading{true};
  ReportQueueUpload upload_queue(queue, uploading);
  try {
    upload_queue.RejectNextMessage();
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find("Zarnic_PRJ.qfi.rejected"), std::string::npos) << e.Message();
  }
  EXPECT_EQ(queue.GetNextMessage(), "hello");
  EXPECT_EQ(ReadBytes(queue_file_), "hello\r\nPOST:n=1\r\n");
}

TEST_F(RejectedEntriesTest, UploadsStoppedDuringARequestLeaveTheQueueAlone) {
  WriteBytes(queue_file_, "POST:n=1\r\n");
  TMessageQueue queue(queue_file_);
  std::atomic<bool> uploading{true};
  ReportQueueUpload upload_queue(queue, uploading);
  struct StoppingTransport : LibraryTransport {
    int Get(const std::string&, const std::string&, std::string& response) override {
      uploading = false;  // the exit stops uploads while the answer is awaited
      response = "!false!";
      return 200;
    }
    std::atomic<bool>& uploading;
    explicit StoppingTransport(std::atomic<bool>& flag) : uploading(flag) {}
  } transport(uploading);
  SerialGuids guids;
  FixedSettings settings;
  EXPECT_EQ(RunTick(upload_queue, transport, guids, settings), TickOutcome::kQueueClosed);
  EXPECT_FALSE(upload_queue.IsOpen());
  EXPECT_EQ(ReadBytes(queue_file_), "POST:n=1\r\n");
}

}  // namespace
