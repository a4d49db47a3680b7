#include "core/Classify.h"

#include <gtest/gtest.h>

#include <string>

#include "printers.h"

namespace {

using zarnic::ClassifyCall;
using zarnic::Verdict;

constexpr long Hr(unsigned long value) { return static_cast<long>(value); }

TEST(ClassifyCallTest, VerdictFromResultAndDescription) {
  struct Case {
    const char* name;
    long hr;
    std::string description;
    Verdict verdict;
  } const cases[] = {
      {"taken", 0, "", Verdict::kAccepted},
      {"taken with S_FALSE", 1, "", Verdict::kAccepted},
      {"no queue yet", Hr(0x80020009),
       "(TZarnicImpl::SendString1) The report queue is not available yet; please try again.",
       Verdict::kNotReady},
      {"queue cannot be opened", Hr(0x80020009), "The report queue is not available.",
       Verdict::kNotReady},
      {"too long", Hr(0x80020009),
       "(TZarnicImpl::SendString1) The report is too long to be sent (10300 bytes; at most 10151 "
       "fit in one request to the central report library). It was not queued.",
       Verdict::kTooLong},
      {"queue full", Hr(0x80020009),
       "(TZarnicImpl::SendString1) The report queue is full (4194300 bytes wait for upload; at "
       "most 4194304). The report was not queued; please try again once reports have been "
       "uploaded.",
       Verdict::kQueueFull},
      {"words in any case", Hr(0x80020009), "QUEUE NOT AVAILABLE", Verdict::kNotReady},
      {"another description", Hr(0x80020009), "(TMessageQueue::AddMessage) cannot write",
       Verdict::kRefused},
      {"no description crossed", Hr(0x80020009), "", Verdict::kUnexplained},
      {"call rejected", Hr(0x80010001), "", Verdict::kBusy},
      {"retry later", Hr(0x8001010A), "", Verdict::kBusy},
      {"disconnected", Hr(0x80010108), "", Verdict::kConnectionLost},
      {"server died", Hr(0x80010007), "", Verdict::kOutcomeUnknown},
      {"server died, did not run", Hr(0x80010012), "", Verdict::kConnectionLost},
      {"object not connected", Hr(0x800401FD), "", Verdict::kConnectionLost},
      {"server unavailable", Hr(0x800706BA), "", Verdict::kConnectionLost},
      {"call failed", Hr(0x800706BE), "", Verdict::kOutcomeUnknown},
      {"call failed, did not run", Hr(0x800706BF), "", Verdict::kConnectionLost},
      {"out of memory", Hr(0x8007000E), "", Verdict::kRefused},
      {"invalid argument", Hr(0x80070057), "", Verdict::kRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ClassifyCall(c.hr, c.description), c.verdict);
  }
}

}  // namespace
