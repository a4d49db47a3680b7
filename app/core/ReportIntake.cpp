#include "app/core/ReportIntake.h"

#include "core/Exception.h"
#include "queue/core/Messagequeue.h"
#include "queue/core/QueueLines.h"
#include "upload/core/RequestUrl.h"
#include "upload/core/UploadCycle.h"

namespace {

constexpr const char kGuidShape[] = "{00000000-0000-0000-0000-000000000000}";

}  // namespace

std::size_t LongestSendableReport() {
  // url + "?" + store query must leave room for the composition buffer's NUL.
  const std::size_t fixed = BuildStoreQuery(kGuidShape, PlaytesterSettings(), "").size();
  return kRequestUrlBufferSize - 2 - fixed;
}

void QueueReport(TMessageQueue& queue, const std::string& report) {
  const std::size_t kept = EncodeLineBreaks(report).size();
  if (kept > LongestSendableReport()) {
    throw Exception("(TZarnicImpl::SendString1) The report is too long to be sent (" +
                    std::to_string(kept) + " bytes; at most " +
                    std::to_string(LongestSendableReport()) + " fit in one request to the "
                    "central report library). It was not queued.");
  }
  const std::string entry = "POST:" + report;
  if (queue.GetQueueBytes() + QueueLine(EncodeLineBreaks(entry)).size() > kQueueCapBytes) {
    throw Exception("(TZarnicImpl::SendString1) The report queue is full (" +
                    std::to_string(queue.GetQueueBytes()) + " bytes wait for upload; at most " +
                    std::to_string(kQueueCapBytes) +
                    "). The report was not queued; please try again once reports have been "
                    "uploaded.");
  }
  queue.AddMessage(entry);
}
