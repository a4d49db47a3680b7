// The users file: who may read the library. One line per user,
//   NAME:pbkdf2-sha256:<iterations>:<salt>:<hash>   (PasswordHash.h)
// Blank lines and lines starting with '#' are comments. A name is 1 to 64
// bytes, none of them a colon, a space or a control byte (HTTP Basic cannot
// carry a colon in a user name). An empty file is valid: nobody may read.
#pragma once

#include <map>
#include <string>

namespace reportlib {

bool IsUserName(const std::string& name);

// Name -> password entry. Throws Exception naming the file and line of a
// malformed line or a name given twice.
std::map<std::string, std::string> ParseUsers(const std::string& text, const std::string& source);

// Reads and parses the file; throws Exception when it cannot be read.
std::map<std::string, std::string> ReadUsersFile(const std::string& path);

// Sets NAME's password entry: replaces its line, or adds one at the end,
// keeping every other line. The file is written anew beside itself and
// renamed over the old one, with the old file's mode and owner (a new file:
// mode 0640, readable by the group the service runs in). Returns true when
// the user was already there. Throws Exception on a malformed file or a
// failed write.
bool SetUserEntry(const std::string& path, const std::string& name, const std::string& entry);

}  // namespace reportlib
