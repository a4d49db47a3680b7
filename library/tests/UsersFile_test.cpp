// The users file and its password entries: slow salted hashes, lines kept
// as they are when one user's entry changes, a malformed file refused.
#include "access/UsersFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "access/PasswordHash.h"
#include "TestSupport.h"
#include "core/Exception.h"

namespace reportlib {
namespace {

// The lowest count an entry may have: these tests check the format, not the cost.
constexpr int kFast = 1000;

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

TEST(PasswordHashTest, ChecksTheRightPasswordOnly) {
  const std::string entry = HashPassword("correct horse", kFast);
  EXPECT_TRUE(IsPasswordEntry(entry));
  EXPECT_TRUE(CheckPassword("correct horse", entry));
  EXPECT_FALSE(CheckPassword("correct hors", entry));
  EXPECT_FALSE(CheckPassword("", entry));
  // A fresh salt each time: one password never gives the same entry twice.
  EXPECT_NE(HashPassword("correct horse", kFast), entry);
  EXPECT_EQ(entry.rfind("pbkdf2-sha256:1000:", 0), 0u) << entry;
}

TEST(PasswordHashTest, DefaultIsSlow) {
  EXPECT_EQ(HashPassword("x").rfind("pbkdf2-sha256:600000:", 0), 0u);
}

TEST(PasswordHashTest, MalformedEntriesMatchNothing) {
  const std::string good = HashPassword("pw", kFast);
  const std::string salt = good.substr(19, 32), hash = good.substr(52);
  for (const std::string& bad :
       {std::string("pw"), "plain:1000:" + salt + ":" + hash,
        "pbkdf2-sha256:999:" + salt + ":" + hash, "pbkdf2-sha256:x:" + salt + ":" + hash,
        "pbkdf2-sha256:1000:" + salt + hash, "pbkdf2-sha256:1000:" + salt + ":" + hash.substr(2),
        "pbkdf2-sha256:1000:" + salt + ":" + hash + ":",
        "pbkdf2-sha256:1000:" + salt.substr(0, 31) + "G:" + hash}) {
    EXPECT_FALSE(IsPasswordEntry(bad)) << bad;
    EXPECT_FALSE(CheckPassword("pw", bad)) << bad;
  }
}

TEST(UsersFileTest, ReadsUsersSkippingCommentsAndAcceptsAnEmptyFile) {
  const std::string a = HashPassword("a", kFast), b = HashPassword("b", kFast);
  const auto users =
      ParseUsers("# tester leads\n\nlead:" + a + "\r\nqa.m\xC3\xBCller:" + b + "\n", "f");
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users.at("lead"), a);
  EXPECT_EQ(users.at("qa.m\xC3\xBCller"), b);
  EXPECT_TRUE(ParseUsers("", "f").empty());
  EXPECT_TRUE(ParseUsers("# nobody yet\n", "f").empty());
}

TEST(UsersFileTest, RefusesMalformedLinesNamingTheLine) {
  const std::string entry = HashPassword("a", kFast);
  const struct {
    std::string text, message;
  } cases[] = {
      {"lead " + entry + "\n", "f line 1: not NAME:ENTRY"},
      {"# c\nlead:secret\n", "f line 2: not a password entry"},
      {":" + entry + "\n", "f line 1: not NAME:ENTRY"},
      {"le ad:" + entry + "\n", "f line 1: not NAME:ENTRY"},
      {"lead:" + entry + "\nlead:" + entry + "\n", "f line 2: lead is there twice"},
  };
  for (const auto& c : cases) {
    try {
      ParseUsers(c.text, "f");
      ADD_FAILURE() << c.text;
    } catch (const Exception& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

TEST(UsersFileTest, NamesHoldNoColonSpaceOrControlByte) {
  EXPECT_TRUE(IsUserName("lead"));
  EXPECT_TRUE(IsUserName(std::string(64, 'a')));
  for (const std::string& bad : {std::string(), std::string(65, 'a'), std::string("a:b"),
                                 std::string("a b"), std::string("a\tb"), std::string("a\x7f")}) {
    EXPECT_FALSE(IsUserName(bad)) << bad;
  }
}

TEST(UsersFileTest, SetUserEntryAddsOrReplacesKeepingOtherLines) {
  testing::TempDir dir;
  const std::string path = dir.File("users");
  const std::string a = HashPassword("a", kFast), b = HashPassword("b", kFast),
                    c = HashPassword("c", kFast);
  EXPECT_FALSE(SetUserEntry(path, "lead", a));  // the file is created
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(ReadText(path), "lead:" + a + "\n");

  WriteText(path, "# the studio's tester leads\nlead:" + a + "\n\nqa:" + b + "\n");
  chmod(path.c_str(), 0600);
  EXPECT_TRUE(SetUserEntry(path, "lead", c));
  EXPECT_FALSE(SetUserEntry(path, "new", a));
  EXPECT_EQ(ReadText(path),
            "# the studio's tester leads\nlead:" + c + "\n\nqa:" + b + "\nnew:" + a + "\n");
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "the file keeps its mode";
  EXPECT_EQ(ReadUsersFile(path).size(), 3u);
}

TEST(UsersFileTest, NeverRewritesAFileItDoesNotUnderstand) {
  testing::TempDir dir;
  const std::string path = dir.File("users");
  WriteText(path, "lead:plain-text-password\n");
  EXPECT_THROW(SetUserEntry(path, "qa", HashPassword("b", kFast)), Exception);
  EXPECT_EQ(ReadText(path), "lead:plain-text-password\n");
  EXPECT_THROW(ReadUsersFile(dir.File("missing")), Exception);
}

}  // namespace
}  // namespace reportlib
