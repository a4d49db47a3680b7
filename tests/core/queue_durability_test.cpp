// How the queue file survives failed writes, crashes and files it did not write.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <string>

#include "core/DurableFile.h"
#include "core/Exception.h"
#include "durable_test_files.h"
#include "queue/core/Messagequeue.h"

namespace {

namespace fs = std::filesystem;
using Entries = std::deque<std::string>;
using test_files::ReadBytes;
using test_files::TempDir;
using test_files::WriteBytes;

class QueueDurabilityTest : public testing::Test {
 protected:
  // A directory where the queue file should be: nothing can replace it.
  void BlockQueueFile() {
    fs::remove(path_);
    fs::create_directory(path_);
  }
  void UnblockQueueFile() { fs::remove(path_); }

  TempDir dir_;
  std::string path_ = dir_.File("Zarnic_PRJ.qfi");
};

TEST_F(QueueDurabilityTest, UnreadableFileFailsConstructionNamingIt) {
  fs::create_directory(path_);
  try {
    TMessageQueue queue(path_);
    FAIL() << "a directory was read as a queue file";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message().rfind("(TMessageQueue::LoadQueueFile) ", 0), 0u) << e.Message();
    EXPECT_NE(e.Message().find(path_), std::string::npos) << e.Message();
  }
}

// A failed write names the file and keeps the change in memory; the next
// successful write, an AddMessage included, stores the complete list.
TEST_F(QueueDurabilityTest, FailedWriteKeepsChangeAndNextWriteStoresAll) {
  const struct {
    const char* name;
    std::function<void(TMessageQueue&)> change;
    Entries after;
  } cases[] = {
      {"add", [](TMessageQueue& q) { q.AddMessage("C"); }, {"A", "B", "C"}},
      {"prep", [](TMessageQueue& q) { q.NextMessageIsPrepped("P"); }, {"P", "B"}},
      {"remove", [](TMessageQueue& q) { q.RemoveNextMessage(); }, {"B"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(path_, "A\r\nB\r\n");
    TMessageQueue queue(path_);
    BlockQueueFile();
    try {
      c.change(queue);
      FAIL() << "writing onto a directory succeeded";
    } catch (const Exception& e) {
      EXPECT_NE(e.Message().find(path_), std::string::npos) << e.Message();
    }
    EXPECT_EQ(queue.Messages(), c.after);
    EXPECT_EQ(dir_.Names(), std::vector<std::string>{"Zarnic_PRJ.qfi"}) << "stray temporary file";

    UnblockQueueFile();
    queue.AddMessage("D");
    Entries expected = c.after;
    expected.push_back("D");
    EXPECT_EQ(TMessageQueue(path_).Messages(), expected);
    fs::remove(path_);
  }
}

TEST_F(QueueDurabilityTest, AddAfterFileVanishedWritesCompleteList) {
  TMessageQueue queue(path_);
  queue.AddMessage("A");
  queue.AddMessage("B");
  fs::remove(path_);
  queue.AddMessage("C");
  EXPECT_EQ(ReadBytes(path_), "A\r\nB\r\nC\r\n");
}

// AddMessage appends to the file in place; only the front operations need
// the temporary file. Blocking the temporary file's name shows which is which.
TEST_F(QueueDurabilityTest, AddAppendsInPlaceWhileFrontChangesReplaceTheFile) {
  TMessageQueue queue(path_);
  queue.AddMessage("A");
  fs::create_directory(durable_file::TempPathFor(path_));
  queue.AddMessage("B");
  EXPECT_EQ(ReadBytes(path_), "A\r\nB\r\n");
  EXPECT_THROW(queue.RemoveNextMessage(), Exception);
  EXPECT_EQ(queue.Messages(), Entries{"B"});
  EXPECT_EQ(ReadBytes(path_), "A\r\nB\r\n") << "old file must stay whole";

  fs::remove(durable_file::TempPathFor(path_));
  queue.AddMessage("C");  // the disk is behind: this one writes everything
  EXPECT_EQ(ReadBytes(path_), "B\r\nC\r\n");
}

// A file the queue did not write in its own form (cut short by a crash in
// the middle of an append, or written by other hands) is rewritten whole by
// the first change, so a new line never joins a torn one or hides behind a NUL.
TEST_F(QueueDurabilityTest, FirstAddAfterForeignOrTornFileRewritesIt) {
  const struct {
    const char* name;
    std::string bytes;
    Entries loaded;
  } cases[] = {
      {"torn last line", "POST:a\r\nPOST:b\r\nPOST:par", {"POST:a", "POST:b", "POST:par"}},
      {"torn before LF", "POST:a\r\nPOST:b\r", {"POST:a", "POST:b"}},
      {"torn prefix of the label", "POST:a\r\nPO", {"POST:a", "PO"}},
      {"zero-filled tail", std::string("POST:a\r\n\0\0\0\0", 12), {"POST:a"}},
      {"LF breaks", "POST:a\nPOST:b\n", {"POST:a", "POST:b"}},
      {"no break at all", "POST:a", {"POST:a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(path_, c.bytes);
    {
      TMessageQueue queue(path_);
      EXPECT_EQ(queue.Messages(), c.loaded);
      queue.AddMessage("POST:new");
      queue.AddMessage("POST:newer");
    }
    Entries expected = c.loaded;
    expected.push_back("POST:new");
    expected.push_back("POST:newer");
    EXPECT_EQ(TMessageQueue(path_).Messages(), expected);
    std::string canonical;
    for (const auto& entry : expected) canonical += entry + "\r\n";
    EXPECT_EQ(ReadBytes(path_), canonical);
  }
}

}  // namespace
