// The library's log: one line on standard error, after the program's name.
#pragma once

#include <string>

namespace reportlib {

void Log(const std::string& line);

}  // namespace reportlib
