#include "CommandLine.h"

#include <gtest/gtest.h>

#include "core/Exception.h"

namespace reportlib {
namespace {

TEST(ParseCommandLineTest, ReadsFlagsAndDefaults) {
  const LibraryOptions defaults = ParseCommandLine({"--db", "x.db"});
  EXPECT_EQ(defaults.db_path, "x.db");
  EXPECT_EQ(defaults.port, 8080);
  EXPECT_EQ(defaults.page_path, "/Playtester1_HLClient_Entry.ASP");
  EXPECT_EQ(defaults.bind_host, "127.0.0.1");
  EXPECT_TRUE(defaults.faults.empty());

  const LibraryOptions all = ParseCommandLine(
      {"--port",        "0",       "--db",       "y.db", "--path",        "/lib.asp",
       "--bind",        "0.0.0.0", "--refuse",   "2",    "--fail",        "3",
       "--fail-status", "503",     "--delay-ms", "100",  "--delay-count", "all",
       "--drop-ack",    "1",       "--down-ms",  "500"});
  EXPECT_EQ(all.port, 0);
  EXPECT_EQ(all.page_path, "/lib.asp");
  EXPECT_EQ(all.bind_host, "0.0.0.0");
  const std::vector<std::pair<std::string, std::string>> faults = {
      {"refuse", "2"},        {"fail", "3"},     {"status", "503"}, {"delay", "100"},
      {"delay_count", "all"}, {"drop_ack", "1"}, {"down", "500"}};
  EXPECT_EQ(all.faults, faults);
}

TEST(ParseCommandLineTest, RejectsBadArguments) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--port", "80"},
      {"--db"},
      {"--db", "x", "--port", "65536"},
      {"--db", "x", "--port", "-1"},
      {"--db", "x", "--port", "8o"},
      {"--db", "x", "--path", "lib.asp"},
      {"--db", "x", "--path", "/"},
      {"--db", "x", "--path", "/_reports"},
      {"--db", "x", "--verbose", "1"},
  };
  for (const auto& arguments : cases) {
    std::string joined;
    for (const auto& argument : arguments) joined += argument + " ";
    SCOPED_TRACE(joined);
    EXPECT_THROW(ParseCommandLine(arguments), Exception);
  }
}

}  // namespace
}  // namespace reportlib
