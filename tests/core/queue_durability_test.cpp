// How the queue file survives failed writes, crashes and files it did not write.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>

#include "core/DurableFile.h"
#include "core/Exception.h"
#include "durable_test_files.h"
#include "queue/core/Messagequeue.h"
#include "queue/core/QueueLines.h"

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

// A write that fails for real leaves the queue as it was, in memory and on
// disk, and says so; the next successful write goes on from there.
TEST_F(QueueDurabilityTest, FailedWriteChangesNothing) {
  struct Block {
    const char* name;
    std::function<bool()> block;  // false: this machine cannot block that way
    std::function<void()> unblock;
  };
  const std::string temp = durable_file::TempPathFor(path_);
  const std::string folder = fs::path(path_).parent_path().string();
  const Block blocks[] = {
      {"temporary file's name taken by a folder",
       [&] { return fs::create_directory(temp); }, [&] { fs::remove(temp); }},
#ifndef _WIN32
      // Creating and renaming in an immutable folder fails even for root.
      {"immutable folder", [&] { return std::system(("chattr +i '" + folder + "'").c_str()) == 0; },
       [&] { std::system(("chattr -i '" + folder + "'").c_str()); }},
#endif
  };
  const struct {
    const char* name;
    std::function<void(TMessageQueue&)> change;
    const char* says;
  } changes[] = {
      {"add", [](TMessageQueue& q) { q.AddMessage("C"); }, "The report was not queued."},
      {"prep", [](TMessageQueue& q) { q.NextMessageIsPrepped("P"); }, "The queue is unchanged."},
      {"remove", [](TMessageQueue& q) { q.RemoveNextMessage(); }, "The queue is unchanged."},
  };
  for (const Block& b : blocks) {
    for (const auto& c : changes) {
      SCOPED_TRACE(std::string(b.name) + ": " + c.name);
      // Not in the queue's own form (no last break), so an add rewrites too.
      WriteBytes(path_, "A\r\nB");
      TMessageQueue queue(path_);
      if (!b.block()) {
        ADD_FAILURE() << "cannot block writes here";
        continue;
      }
      try {
        c.change(queue);
        ADD_FAILURE() << "the write succeeded";
      } catch (const Exception& e) {
        EXPECT_NE(e.Message().find(path_), std::string::npos) << e.Message();
        EXPECT_NE(e.Message().find(c.says), std::string::npos) << e.Message();
      }
      b.unblock();
      EXPECT_EQ(queue.Messages(), (Entries{"A", "B"}));
      EXPECT_EQ(SplitQueueText(ReadBytes(path_)), queue.Messages()) << "memory and disk differ";
      EXPECT_EQ(queue.GetQueueBytes(), JoinQueueLines(queue.Messages()).size());
      EXPECT_EQ(dir_.Names(), std::vector<std::string>{"Zarnic_PRJ.qfi"}) << "stray temporary file";

      queue.AddMessage("D");
      EXPECT_EQ(TMessageQueue(path_).Messages(), (Entries{"A", "B", "D"}));
      fs::remove(path_);
    }
  }
}

// Only what follows a NUL is lost to reading; it is kept in the rejected-
// entries file before the first rewrite, and stays in the queue file if that
// cannot be done.
TEST_F(QueueDurabilityTest, EntriesAfterANulAreKeptAside) {
  const std::string rejected = path_ + ".rejected";
  WriteBytes(path_, std::string("POST:a\r\nPOST:b\0\0POST:c\r\nPOST:d\r\n\0POST:e", 39));
  {
    TMessageQueue queue(path_);
    EXPECT_EQ(queue.Messages(), (Entries{"POST:a", "POST:b"}));
    fs::create_directory(rejected);  // the rejected-entries file cannot be written
    EXPECT_THROW(queue.RemoveNextMessage(), Exception);
    EXPECT_EQ(queue.Messages(), (Entries{"POST:a", "POST:b"}));
    EXPECT_EQ(ReadBytes(path_).size(), 39u) << "the file was rewritten without its tail";
    fs::remove(rejected);
    queue.RemoveNextMessage();
    EXPECT_EQ(ReadBytes(path_), "POST:b\r\n");
    EXPECT_EQ(ReadBytes(rejected), "POST:c\r\nPOST:d\r\nPOST:e\r\n");
    queue.RemoveNextMessage();  // kept once only
  }
  EXPECT_EQ(ReadBytes(rejected), "POST:c\r\nPOST:d\r\nPOST:e\r\n");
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
  fs::create_directory(queue.RewritePath());
  queue.AddMessage("B");
  EXPECT_EQ(ReadBytes(path_), "A\r\nB\r\n");
  EXPECT_THROW(queue.RemoveNextMessage(), Exception);
  EXPECT_EQ(queue.Messages(), (Entries{"A", "B"}));
  EXPECT_EQ(ReadBytes(path_), "A\r\nB\r\n") << "old file must stay whole";

  fs::remove(queue.RewritePath());
  queue.AddMessage("C");
  EXPECT_EQ(ReadBytes(path_), "A\r\nB\r\nC\r\n");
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
