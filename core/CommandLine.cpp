#include "core/CommandLine.h"

const char* const kSwitchRegServer = "REGSERVER";
const char* const kSwitchUnregServer = "UNREGSERVER";
const char* const kSwitchAutomation = "AUTOMATION";
const char* const kSwitchEmbedding = "EMBEDDING";
const char* const kSwitchQuiet = "QUIET";

namespace {

// ASCII case folding only: the switch names are ASCII, and folding by the C
// locale keeps the comparison the same on every system.
char FoldCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool IsSwitch(const std::string& argument, const std::string& name) {
  if (argument.empty() || (argument[0] != '/' && argument[0] != '-')) return false;
  if (argument.size() - 1 != name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (FoldCase(argument[i + 1]) != FoldCase(name[i])) return false;
  }
  return true;
}

bool HasSwitch(const std::vector<std::string>& arguments, const std::string& name) {
  for (const std::string& argument : arguments) {
    if (IsSwitch(argument, name)) return true;
  }
  return false;
}

StartupAction DecideStartupAction(const std::vector<std::string>& arguments) {
  if (HasSwitch(arguments, kSwitchRegServer)) return StartupAction::RegisterAndExit;
  if (HasSwitch(arguments, kSwitchUnregServer)) return StartupAction::UnregisterAndExit;
  if (!HasSwitch(arguments, kSwitchAutomation) && !HasSwitch(arguments, kSwitchEmbedding)) {
    return StartupAction::RegisterAndRun;
  }
  return StartupAction::Run;
}

bool StartNotAskedForByPlaytester(const std::vector<std::string>& arguments) {
  return HasSwitch(arguments, kSwitchQuiet) || HasSwitch(arguments, kSwitchAutomation);
}
