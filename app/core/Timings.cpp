#include "app/core/Timings.h"

#include <algorithm>
#include <exception>
#include <sstream>

#include "core/DataPaths.h"
#include "core/DurableFile.h"

namespace {

struct Wait {
  const char* name;
  unsigned GatewayTimings::*value;
  unsigned floor_ms;
};

// The floors keep a test copy a fair client: no tick faster than 100 ms, no
// request cut off before a second.
const Wait kWaits[] = {
    {"upload-interval-ms", &GatewayTimings::UploadIntervalMs, 100},
    {"first-instance-wait-ms", &GatewayTimings::FirstInstanceWaitMs, 1000},
    {"http-time-limit-ms", &GatewayTimings::HttpTimeLimitMs, 1000},
    {"queue-claim-retry-ms", &GatewayTimings::QueueClaimRetryMs, 100},
};

bool ParseMilliseconds(const std::string& text, unsigned long& value) {
  if (text.empty() || text.size() > 9) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  return true;
}

}  // namespace

GatewayTimings TimingsFromTestFile(const std::string& text) {
  const GatewayTimings real;
  GatewayTimings timings;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = line.substr(0, equals);
    unsigned long value;
    if (!ParseMilliseconds(line.substr(equals + 1), value)) continue;
    for (const Wait& wait : kWaits) {
      if (name != wait.name) continue;
      const unsigned long ceiling = real.*wait.value;
      timings.*wait.value =
          static_cast<unsigned>(std::clamp<unsigned long>(value, wait.floor_ms, ceiling));
    }
  }
  return timings;
}

GatewayTimings TimingsOfProgram(const std::string& program_path) {
  std::string text;
  try {
    if (!durable_file::ReadIfExists(FolderOf(program_path) + kTestTimingFileName, &text)) {
      return GatewayTimings();
    }
  } catch (const std::exception&) {
    return GatewayTimings();  // unreadable: the real waits
  }
  return TimingsFromTestFile(text);
}
