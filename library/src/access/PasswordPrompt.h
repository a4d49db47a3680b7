// The password for report_library --add-user: typed twice without echo when
// standard input is a terminal, else the first line of standard input (for
// scripts: `printf '%s\n' "$pw" | report_library --add-user ...`). Throws
// Exception for an empty password, two typings that differ, or no input.
#pragma once

#include <string>

namespace reportlib {

std::string ReadNewPassword(const std::string& user);

}  // namespace reportlib
