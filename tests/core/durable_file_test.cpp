#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/DurableFile.h"
#include "core/Exception.h"
#include "durable_test_files.h"

namespace {

using test_files::ReadBytes;
using test_files::TempDir;
using test_files::WriteBytes;

// Every byte value, line breaks and NUL included: any text-mode translation
// on the way to or from the disk shows up as a difference.
std::string AllByteValues() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  return bytes + "\r\n\n\r" + std::string(3, '\0');
}

class DurableFileTest : public testing::Test {
 protected:
  TempDir dir_;
  std::string path_ = dir_.File("data.qfi");
};

TEST_F(DurableFileTest, ReadOfMissingFileReportsAbsence) {
  std::string contents = "stale";
  EXPECT_FALSE(durable_file::ReadIfExists(path_, &contents));
  EXPECT_EQ(contents, "");
  EXPECT_FALSE(durable_file::ReadIfExists(dir_.File("no-dir/data.qfi"), &contents));
  EXPECT_TRUE(dir_.Names().empty());
}

TEST_F(DurableFileTest, ReadOfDirectoryFailsNamingIt) {
  std::filesystem::create_directory(path_);
  std::string contents;
  try {
    durable_file::ReadIfExists(path_, &contents);
    FAIL() << "reading a directory succeeded";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find(path_), std::string::npos) << e.Message();
  }
}

TEST_F(DurableFileTest, ReplaceWritesBytesExactlyAndLeavesOnlyTheFile) {
  const std::string bytes = AllByteValues();
  durable_file::Replace(path_, bytes);
  EXPECT_EQ(ReadBytes(path_), bytes);
  std::string read;
  ASSERT_TRUE(durable_file::ReadIfExists(path_, &read));
  EXPECT_EQ(read, bytes);
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"data.qfi"});
}

TEST_F(DurableFileTest, ReplaceSwapsWholeContentAndOverwritesStaleTemporary) {
  WriteBytes(path_, "old content that is longer than the new one");
  WriteBytes(durable_file::TempPathFor(path_), "left by a crash, longer than the new content");
  durable_file::Replace(path_, "new");
  EXPECT_EQ(ReadBytes(path_), "new");
  durable_file::Replace(path_, "");
  EXPECT_EQ(ReadBytes(path_), "");
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"data.qfi"});
}

TEST_F(DurableFileTest, LargeContentSurvivesReplaceAndRead) {
  std::string bytes;
  while (bytes.size() < 3 * 1024 * 1024) bytes += AllByteValues();
  durable_file::Replace(path_, bytes);
  std::string read;
  ASSERT_TRUE(durable_file::ReadIfExists(path_, &read));
  EXPECT_TRUE(read == bytes);
}

TEST_F(DurableFileTest, FailedReplaceNamesTargetAndRemovesTemporary) {
  std::filesystem::create_directory(path_);  // nothing can be renamed onto it
  try {
    durable_file::Replace(path_, "content");
    FAIL() << "replacing a directory succeeded";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find(path_), std::string::npos) << e.Message();
  }
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"data.qfi"});
  EXPECT_TRUE(std::filesystem::is_directory(path_));
}

TEST_F(DurableFileTest, AppendExtendsWithoutTouchingEarlierBytes) {
  const std::string first = AllByteValues();
  durable_file::Replace(path_, first);
  durable_file::Append(path_, "X\r\n");
  durable_file::Append(path_, "");
  durable_file::Append(path_, first);
  EXPECT_EQ(ReadBytes(path_), first + "X\r\n" + first);
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"data.qfi"});
}

TEST_F(DurableFileTest, AppendNeverCreatesTheFile) {
  EXPECT_THROW(durable_file::Append(path_, "X\r\n"), Exception);
  EXPECT_TRUE(dir_.Names().empty());
}

}  // namespace

namespace {

TEST_F(DurableFileTest, MakeFolderMakesOneMissingFolder) {
  WriteBytes(dir_.File("taken"), "a file");
  std::filesystem::create_directory(dir_.File("there"));
  struct Case {
    std::string path;
    bool folder;
  } cases[] = {
      {dir_.File("new"), true},
      {dir_.File("there"), true},
      {dir_.File("taken"), false},          // a file holds the name
      {dir_.File("missing/child"), false},  // only the last level is made
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(durable_file::MakeFolder(c.path), c.folder);
    EXPECT_EQ(std::filesystem::is_directory(c.path), c.folder);
  }
  EXPECT_EQ(ReadBytes(dir_.File("taken")), "a file");
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// "Łódź-李娜" in UTF-8: letters that no single ANSI code page holds. Paths
// are UTF-8 text; on Windows they must reach the system in UTF-16, or the
// code page turns these letters into '?' and names another folder.
const char kUnicodeFolder[] = u8"\u0141\u00F3d\u017A-\u674E\u5A1C";

// The names in a folder as UTF-8, read through the standard library's own
// conversion (not the code under test).
std::vector<std::string> Utf8NamesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().u8string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(DurableFileTest, EveryOperationWorksInAFolderTheCodePageCannotName) {
  const std::string folder = dir_.File("") + kUnicodeFolder;
  const std::string path = folder + "/Zarnic_PRJ.qfi";
  ASSERT_TRUE(durable_file::MakeFolder(folder));
  EXPECT_EQ(Utf8NamesIn(fs::u8path(dir_.File(""))), std::vector<std::string>{kUnicodeFolder})
      << "the folder under its own name, and no other";

  std::string contents = "stale";
  EXPECT_FALSE(durable_file::ReadIfExists(path, &contents));
  const std::string bytes = AllByteValues();
  durable_file::Replace(path, bytes);
  durable_file::Append(path, "POST:vReport=1\r\n");
  ASSERT_TRUE(durable_file::ReadIfExists(path, &contents));
  EXPECT_EQ(contents, bytes + "POST:vReport=1\r\n");

  EXPECT_EQ(Utf8NamesIn(fs::u8path(folder)), std::vector<std::string>{"Zarnic_PRJ.qfi"})
      << "no temporary file left beside it";
  std::ifstream read_back(fs::u8path(path), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(read_back), {}), contents);
  EXPECT_EQ(Utf8NamesIn(fs::u8path(dir_.File(""))), std::vector<std::string>{kUnicodeFolder});
}

#ifdef _WIN32
// On Windows a path that is not UTF-8 (here an ANSI byte) is refused rather
// than guessed at: a replaced letter would name another file.
TEST_F(DurableFileTest, APathThatIsNotUtf8IsRefusedAndNothingIsWritten) {
  const std::string path = dir_.File("") + "M\xFCller.qfi";
  std::string contents;
  EXPECT_THROW(durable_file::ReadIfExists(path, &contents), Exception);
  EXPECT_THROW(durable_file::Replace(path, "POST:x\r\n"), Exception);
  EXPECT_THROW(durable_file::Append(path, "POST:x\r\n"), Exception);
  EXPECT_FALSE(durable_file::MakeFolder(path));
  EXPECT_TRUE(dir_.Names().empty());
}
#endif

}  // namespace
