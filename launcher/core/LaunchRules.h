// The plain text rules of starting the game: the command line, the map rule,
// the goto.cfg line and its path, and the reading of a launch-request title.
// Portable (no <windows.h>), stateless and safe on any thread: the strtok-style
// cutting here keeps its position in the caller's cursor, never in a static.
//
// Size limits. The launcher and the request poll work with fixed buffers; a
// text that would not fit one of them is refused with an Exception instead of
// being cut short, because a shortened map name or coordinate would start the
// game somewhere else than asked:
//   parameters   1024 bytes: "-dev -game tarvex -console +map <map>" <= 1023 chars
//   script path  1024 bytes: installPath + "\tarvex\goto.cfg"      <= 1023 chars
//   request map and coordinate parts, 256 bytes each: <= 255 chars as cut
//   from the title (before trimming)
// The title itself is cut by the window-text read (1023 bytes with terminator).
#pragma once

#include <cstddef>
#include <string>

constexpr std::size_t kParameterBufferSize = 1024;
constexpr std::size_t kScriptPathBufferSize = 1024;
constexpr std::size_t kTitleBufferSize = 1024;
constexpr std::size_t kRequestPartBufferSize = 256;

extern const char kFixedGameParameters[];  // "-dev -game tarvex -console"
extern const char kLaunchRequestMarker[];  // "LAUNCHMAPXYZ:"

// strtok's rules without its hidden state: skips delimiter characters, then
// returns the token that starts there and ends at the next delimiter (which is
// overwritten with '\0') or at the end of the text; nullptr when only
// delimiters remain. *cursor moves past the token; it may be nullptr (done).
char* NextToken(char** cursor, const char* delimiters);

// Drops everything up to and including the first '/' when at least one
// character follows it ("maps/c1a0" -> "c1a0"; "abc/" stays whole). In place.
void DropMapFolder(char* map);

// A map that can go on the command line as it is: no blank or control byte
// (which would end the argument), no '"' (which would open or close one), no
// ';' (which ends a console command), no '\\' or ".." (which reach outside the
// maps folder), no byte above 127 (which another code page reads otherwise),
// no '-' at the start (a switch of its own) and no '+' anywhere (the engine
// starts a console command at every '+' of its command line).
// Everything else a map's file name may hold, "(", "!", "'", "~", "@" and the
// like, is kept. The empty text is not a word.
bool IsSingleWordMap(const char* map);

// The game's parameters for a map that has already been through DropMapFolder:
// the fixed parameters, then " +map " and the map when it is a single word.
// Throws Exception when the result would not fit the parameter buffer.
std::string GameParameters(const char* map);

// The one line of goto.cfg, CR LF included, from a coordinate text "X,Y,Z"
// (cut in place: X and Y end at ',', Z at ' '). Each coordinate is read as
// atof reads it and narrowed to single precision before "%f" prints it.
// Throws the Missing X/Y/Z location errors; nothing else.
std::string GotoConfigLine(char* coordinates);

// installPath + "\HL.EXE" and installPath + "\tarvex\goto.cfg", the directory
// used exactly as stored (a trailing backslash gives two). The script path
// throws Exception when it would not fit its buffer.
std::string GameExecutablePath(const std::string& installPath);
std::string GotoConfigPath(const std::string& installPath);
// Whether GotoConfigPath would accept installPath.
bool GotoConfigPathFits(const std::string& installPath);

struct LaunchRequest {
  std::string map;
  std::string coordinates;
};

// Reads a launch-request title: the text up to the first ':' is dropped, the
// map runs to the next '|', the coordinates to the next space; both are
// trimmed of every leading and trailing character with a code of 32 or less.
// A part the title does not have is empty (so "LAUNCHMAPXYZ:c1a0" starts the
// map without a position, "LAUNCHMAPXYZ:" the game without either). Throws
// Exception when a part is longer than its 255-character buffer.
LaunchRequest ReadLaunchRequestTitle(const std::string& title);

// Removes leading and trailing characters whose code is 32 or less.
std::string TrimControlAndSpace(const std::string& text);
