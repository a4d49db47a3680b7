// The test timing file: it can shorten the program's waits for a test copy,
// never lengthen them, and never below a floor.
#include <gtest/gtest.h>

#include <string>

#include "app/core/Timings.h"

namespace {

TEST(TimingsFromTestFileTest, OnlyShortensEachWaitWithinItsFloor) {
  struct Case {
    const char* name;
    std::string text;
    GatewayTimings expected;
  } cases[] = {
      {"the real waits without a word", "", {5000, 10000, 20000, 1000}},
      {"the test harness's file",
       "upload-interval-ms=200\r\nfirst-instance-wait-ms=3000\r\nhttp-time-limit-ms=3000\r\n"
       "queue-claim-retry-ms=200\r\n",
       {200, 3000, 3000, 200}},
      {"never longer than the real wait",
       "upload-interval-ms=60000\nfirst-instance-wait-ms=999999999\nhttp-time-limit-ms=20001\n",
       {5000, 10000, 20000, 1000}},
      {"never below the floor",
       "upload-interval-ms=0\nfirst-instance-wait-ms=1\nhttp-time-limit-ms=10\n"
       "queue-claim-retry-ms=5\n",
       {100, 1000, 1000, 100}},
      {"lines it does not know change nothing",
       "upload-interval-ms=-1\nupload-interval-ms= 200\nUPLOAD-INTERVAL-MS=200\n"
       "http-time-limit-ms=1e3\nqueue-claim-retry-ms=9999999999\nretry\n=200\n",
       {5000, 10000, 20000, 1000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GatewayTimings timings = TimingsFromTestFile(c.text);
    EXPECT_EQ(timings.UploadIntervalMs, c.expected.UploadIntervalMs);
    EXPECT_EQ(timings.FirstInstanceWaitMs, c.expected.FirstInstanceWaitMs);
    EXPECT_EQ(timings.HttpTimeLimitMs, c.expected.HttpTimeLimitMs);
    EXPECT_EQ(timings.QueueClaimRetryMs, c.expected.QueueClaimRetryMs);
  }
}

}  // namespace
