// Command-line switches of the gateway and the start-up decision they make.
// Pure functions over the arguments after the program name, so the rules are
// the same natively and on Windows and can be tested as a table.
#pragma once

#include <string>
#include <vector>

// The switch names the gateway knows (compared without regard to case).
extern const char* const kSwitchRegServer;    // "REGSERVER"
extern const char* const kSwitchUnregServer;  // "UNREGSERVER"
extern const char* const kSwitchAutomation;   // "AUTOMATION"
extern const char* const kSwitchEmbedding;    // "EMBEDDING"
extern const char* const kSwitchQuiet;        // "QUIET": the sign-in entry's start

// True when argument is '/' or '-' followed by exactly name, in any case
// ("/RegServer" and "-regserver" are REGSERVER, "/RegServerX" is nothing).
bool IsSwitch(const std::string& argument, const std::string& name);

// True when any of arguments is the switch name.
bool HasSwitch(const std::vector<std::string>& arguments, const std::string& name);

// What start-up does with the switches; the first row that applies decides.
enum class StartupAction {
  RegisterAndExit,    // REGSERVER present
  UnregisterAndExit,  // UNREGSERVER present
  RegisterAndRun,     // neither AUTOMATION nor EMBEDDING present
  Run,                // started by COM (AUTOMATION or EMBEDDING)
};

StartupAction DecideStartupAction(const std::vector<std::string>& arguments);

// True for a start that the playtester did not ask for: the sign-in entry
// (QUIET) or COM starting the server for a client (AUTOMATION, which the
// registered command line carries; EMBEDDING alone is a start by hand).
// Such a start takes and uploads reports but shows no window and starts no
// game, once the settings have been confirmed.
bool StartNotAskedForByPlaytester(const std::vector<std::string>& arguments);
