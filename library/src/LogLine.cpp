#include "LogLine.h"

#include <iostream>

namespace reportlib {

void Log(const std::string& line) { std::cerr << "report_library: " << line << std::endl; }

}  // namespace reportlib
