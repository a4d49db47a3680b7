#include "core/CommandLine.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandLineTest, RecognisesSwitchesByTheWholeRestOfTheArgument) {
  struct Case {
    const char* argument;
    const char* name;
    bool expected;
  } const cases[] = {
      {"/RegServer", "REGSERVER", true},
      {"-regserver", "REGSERVER", true},
      {"/REGSERVER", "REGSERVER", true},
      {"/rEgSeRvEr", "REGSERVER", true},
      {"/RegServerX", "REGSERVER", false},
      {"/RegServe", "REGSERVER", false},
      {"RegServer", "REGSERVER", false},
      {"//RegServer", "REGSERVER", false},
      {"/ RegServer", "REGSERVER", false},
      {"\\RegServer", "REGSERVER", false},
      {"/", "REGSERVER", false},
      {"", "REGSERVER", false},
      {"/UnregServer", "REGSERVER", false},
      {"/UnregServer", "UNREGSERVER", true},
      {"/Automation", "AUTOMATION", true},
      {"-Embedding", "EMBEDDING", true},
      {"-Embedding", "AUTOMATION", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.argument) + " as " + c.name);
    EXPECT_EQ(IsSwitch(c.argument, c.name), c.expected);
  }
}

TEST(CommandLineTest, FirstMatchingRowDecidesTheStartup) {
  using A = StartupAction;
  struct Case {
    std::vector<std::string> arguments;
    StartupAction expected;
  } const cases[] = {
      {{}, A::RegisterAndRun},
      {{"/RegServer"}, A::RegisterAndExit},
      {{"-REGSERVER", "/Automation"}, A::RegisterAndExit},
      {{"/UnregServer", "/RegServer"}, A::RegisterAndExit},
      {{"/RegServer", "/UnregServer"}, A::RegisterAndExit},
      {{"/UnregServer"}, A::UnregisterAndExit},
      {{"-unregserver", "-Embedding"}, A::UnregisterAndExit},
      {{"/Automation"}, A::Run},
      {{"/Automation", "-Embedding"}, A::Run},
      {{"-Embedding"}, A::Run},
      {{"/AutomationX"}, A::RegisterAndRun},
      {{"somefile.txt", "/x"}, A::RegisterAndRun},
      {{"RegServer"}, A::RegisterAndRun},
      {{"/Quiet"}, A::RegisterAndRun},  // the sign-in entry registers like any start
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.arguments) joined += "[" + a + "]";
    SCOPED_TRACE(joined);
    EXPECT_EQ(DecideStartupAction(c.arguments), c.expected);
  }
}

TEST(CommandLineTest, HasSwitchLooksAtEveryArgument) {
  EXPECT_TRUE(HasSwitch({"x", "y", "-automation"}, kSwitchAutomation));
  EXPECT_FALSE(HasSwitch({"x", "automation"}, kSwitchAutomation));
  EXPECT_FALSE(HasSwitch({}, kSwitchAutomation));
}

// Only the sign-in entry and COM start a copy that the playtester did not ask
// for; every other start is his (and shows the window, starts the game).
TEST(CommandLineTest, QuietStartsAreTheSignInEntryAndCom) {
  struct Case {
    std::vector<std::string> arguments;
    bool quiet;
  } const cases[] = {
      {{}, false},
      {{"/Quiet"}, true},
      {{"-QUIET"}, true},
      {{"/Automation", "-Embedding"}, true},
      {{"/Automation"}, true},
      {{"-Embedding"}, false},
      {{"/QuietX"}, false},
      {{"quiet"}, false},
      {{"/RegServer"}, false},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.arguments) joined += "[" + a + "]";
    SCOPED_TRACE(joined);
    EXPECT_EQ(StartNotAskedForByPlaytester(c.arguments), c.quiet);
  }
}

}  // namespace
