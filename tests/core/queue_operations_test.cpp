// The queue's operations on small queues, and their order across a restart.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "core/Exception.h"
#include "durable_test_files.h"
#include "queue/core/Messagequeue.h"

namespace {

using Entries = std::deque<std::string>;
using test_files::ReadBytes;
using test_files::TempDir;
using test_files::WriteBytes;

class QueueOperationsTest : public testing::Test {
 protected:
  TempDir dir_;
  std::string path_ = dir_.File("Zarnic_PRJ.qfi");
};

TEST_F(QueueOperationsTest, MissingFileGivesEmptyQueueAndCreatesNothing) {
  TMessageQueue queue(path_);
  EXPECT_EQ(queue.QueueFileName, path_);
  EXPECT_EQ(queue.GetMessageCount(), 0);
  EXPECT_EQ(queue.GetNextMessage(), "");
  EXPECT_TRUE(dir_.Names().empty());
}

TEST_F(QueueOperationsTest, RemoveOnEmptyQueueStillWritesAnEmptyFile) {
  TMessageQueue queue(path_);
  queue.RemoveNextMessage();
  EXPECT_EQ(queue.GetMessageCount(), 0);
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"Zarnic_PRJ.qfi"});
  EXPECT_EQ(ReadBytes(path_), "");
}

TEST_F(QueueOperationsTest, PrepOnEmptyQueueFailsAndWritesNothing) {
  TMessageQueue queue(path_);
  try {
    queue.NextMessageIsPrepped("PREPPED:x");
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(),
              "(TMessageQueue::NextMessageIsPrepped) attempt to add illegal message to queue.");
  }
  EXPECT_EQ(queue.GetMessageCount(), 0);
  EXPECT_TRUE(dir_.Names().empty());

  WriteBytes(path_, "");
  TMessageQueue existing(path_);
  EXPECT_THROW(existing.NextMessageIsPrepped("PREPPED:x"), Exception);
  EXPECT_EQ(ReadBytes(path_), "");
}

TEST_F(QueueOperationsTest, PrepOnOneEntryReplacesTheFront) {
  TMessageQueue queue(path_);
  queue.AddMessage("POST:a");
  queue.NextMessageIsPrepped("X");
  EXPECT_EQ(queue.GetMessageCount(), 1);
  EXPECT_EQ(queue.GetNextMessage(), "X");
  EXPECT_EQ(ReadBytes(path_), "X\r\n");
}

TEST_F(QueueOperationsTest, EmptyFrontEntryIsCountedButReadsAsEmpty) {
  WriteBytes(path_, "\r\nB\r\n");
  TMessageQueue queue(path_);
  EXPECT_EQ(queue.GetMessageCount(), 2);
  EXPECT_EQ(queue.GetNextMessage(), "");
  queue.RemoveNextMessage();
  EXPECT_EQ(queue.GetNextMessage(), "B");
}

TEST_F(QueueOperationsTest, FrontOperationsLeaveTheBackAlone) {
  TMessageQueue queue(path_);
  queue.AddMessage("POST:1");
  queue.AddMessage("POST:2");
  queue.NextMessageIsPrepped("PREPPED:{G}|VerifyKey={G}&1");
  queue.AddMessage("POST:3");
  EXPECT_EQ(queue.Messages(), (Entries{"PREPPED:{G}|VerifyKey={G}&1", "POST:2", "POST:3"}));
  queue.RemoveNextMessage();
  EXPECT_EQ(queue.Messages(), (Entries{"POST:2", "POST:3"}));
  EXPECT_EQ(ReadBytes(path_), "POST:2\r\nPOST:3\r\n");
}

TEST_F(QueueOperationsTest, EntriesKeepTheirOrderAcrossRestarts) {
  {
    TMessageQueue queue(path_);
    queue.AddMessage("X");
    queue.AddMessage("Y");
    queue.AddMessage("Z");
  }
  {
    TMessageQueue queue(path_);
    EXPECT_EQ(queue.Messages(), (Entries{"X", "Y", "Z"}));
    queue.RemoveNextMessage();
    queue.AddMessage("W");
  }
  TMessageQueue queue(path_);
  EXPECT_EQ(queue.Messages(), (Entries{"Y", "Z", "W"}));
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"Zarnic_PRJ.qfi"});
}

}  // namespace
