// The queue file's bytes: how any file reads, and what the queue writes.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "durable_test_files.h"
#include "queue/core/Messagequeue.h"

namespace {

using Entries = std::deque<std::string>;
using test_files::ReadBytes;
using test_files::TempDir;
using test_files::WriteBytes;

TEST(QueueFileFormatTest, ReadsEveryKindOfLineBreak) {
  const struct {
    const char* name;
    std::string bytes;
    Entries entries;
  } cases[] = {
      {"empty file", "", {}},
      {"our own form", "A\r\nB\r\n", {"A", "B"}},
      {"empty line in the middle", "A\r\n\r\nB", {"A", "", "B"}},
      {"LF CR is two breaks", "A\n\rB\r\n", {"A", "", "B"}},
      {"lone CR and lone LF", "A\rB\nC", {"A", "B", "C"}},
      {"last line without break", "A\r\nB", {"A", "B"}},
      {"single break", "\r\n", {""}},
      {"break at the end adds no entry", "A\n", {"A"}},
      {"CR at the very end", "A\r", {"A"}},
      {"two breaks at the end", "A\r\n\r\n", {"A", ""}},
      {"everything from a NUL on is ignored", std::string("A\r\nB\0C\r\nD\r\n", 11), {"A", "B"}},
      {"NUL first", std::string("\0A\r\n", 4), {}},
      {"high bytes and tabs kept", "\xE9\t%0D\r\n", {"\xE9\t%0D"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteBytes(dir.File("q.qfi"), c.bytes);
    TMessageQueue queue(dir.File("q.qfi"));
    EXPECT_EQ(queue.Messages(), c.entries);
    EXPECT_EQ(queue.GetMessageCount(), static_cast<int>(c.entries.size()));
    EXPECT_EQ(ReadBytes(dir.File("q.qfi")), c.bytes) << "reading must not write";
  }
}

TEST(QueueFileFormatTest, WritesEachEntryFollowedByCrLf) {
  TempDir dir;
  const std::string path = dir.File("q.qfi");
  WriteBytes(path, "A\r\nB\r\n");
  {
    TMessageQueue queue(path);
    queue.NextMessageIsPrepped(queue.GetNextMessage());  // rewrites the same list
    EXPECT_EQ(ReadBytes(path), "A\r\nB\r\n");
    queue.AddMessage("");
    queue.AddMessage("POST:x=1&y=2");
    EXPECT_EQ(ReadBytes(path), "A\r\nB\r\n\r\nPOST:x=1&y=2\r\n");
  }
  TMessageQueue reread(path);
  EXPECT_EQ(reread.Messages(), (Entries{"A", "B", "", "POST:x=1&y=2"}));
}

TEST(QueueFileFormatTest, EmptyQueueIsZeroByteFile) {
  TempDir dir;
  const std::string path = dir.File("q.qfi");
  WriteBytes(path, "A\r\n");
  TMessageQueue queue(path);
  queue.RemoveNextMessage();
  EXPECT_EQ(ReadBytes(path), "");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"q.qfi"});
}

// Entries with line breaks or NUL stay one line, in the report's own
// query-string form, so neither a restart nor the upload ever sees a raw CR
// or LF; "%" itself is left alone so every other report stays byte-identical.
TEST(QueueFileFormatTest, LineBreaksAndNulStayInOneEntry) {
  const struct {
    const char* name;
    std::string given;
    std::string kept;
  } cases[] = {
      {"CR LF", "POST:a=1\r\nb=2", "POST:a=1%0D%0Ab=2"},
      {"lone LF", "POST:\n", "POST:%0A"},
      {"lone CR", "\rPOST:", "%0DPOST:"},
      {"NUL", std::string("POST:a\0b", 8), "POST:a%00b"},
      {"literal escapes untouched", "POST:%0D%0A%25", "POST:%0D%0A%25"},
      {"plain report untouched", "POST:msg=hello world", "POST:msg=hello world"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.File("q.qfi");
    {
      TMessageQueue queue(path);
      queue.AddMessage("first");
      queue.AddMessage(c.given);
      EXPECT_EQ(queue.Messages(), (Entries{"first", c.kept}));
      queue.NextMessageIsPrepped(c.given);
      EXPECT_EQ(queue.Messages(), (Entries{c.kept, c.kept}));
    }
    EXPECT_EQ(ReadBytes(path), c.kept + "\r\n" + c.kept + "\r\n");
    TMessageQueue reread(path);
    EXPECT_EQ(reread.Messages(), (Entries{c.kept, c.kept}));
  }
}

}  // namespace
