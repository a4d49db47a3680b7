// The waits of the running program. A playtester's gateway always runs on the
// real ones. The end-to-end tests run a copy many ticks long; a copy that
// finds the file "Zarnic_PRJ.test-timing" beside its program file (which
// only the test harness writes: no setup, zip or program ever does) reads
// shorter waits from it, so the suites need not sleep through the real
// ones. Such a file can only shorten a wait, down to a floor, never lengthen
// it: whatever it holds, uploads are never slower than the real program's.
// Portable; pure functions on text.
#pragma once

#include <string>

// The test timing file's name, beside the program file.
inline constexpr char kTestTimingFileName[] = "Zarnic_PRJ.test-timing";

struct GatewayTimings {
  unsigned UploadIntervalMs = 5000;     // between two upload ticks
  unsigned FirstInstanceWaitMs = 10000;  // a second start's wait for the first copy
  unsigned HttpTimeLimitMs = 20000;      // one request to the library, whole
  unsigned QueueClaimRetryMs = 1000;     // a copy without the queue tries again
};

// The timings a test timing file gives: lines "<name>=<milliseconds>" with the
// names "upload-interval-ms", "first-instance-wait-ms", "http-time-limit-ms"
// and "queue-claim-retry-ms". A value is kept between its floor and the real
// wait; a line that is not one of these, or a value that is not a number,
// leaves that wait as it is.
GatewayTimings TimingsFromTestFile(const std::string& text);

// The timings of the program at program_path (UTF-8): from the test timing
// file beside it when there is one that can be read, else the real ones.
GatewayTimings TimingsOfProgram(const std::string& program_path);
