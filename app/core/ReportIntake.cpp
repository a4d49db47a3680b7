#include "app/core/ReportIntake.h"

#include "core/Exception.h"
#include "core/StepTrace.h"
#include "queue/core/Messagequeue.h"
#include "queue/core/QueueLines.h"
#include "upload/core/StoreRequestLength.h"
#include "upload/core/UploadCycle.h"

namespace {

constexpr const char kIntake[] = "(TZarnicImpl::SendString1) ";

// Throws when the report, as the queue keeps it, could not be sent now.
void RefuseIfTooLong(const std::string& kept, const PlaytesterSettings& settings) {
  const std::string size = std::to_string(kept.size()) + " bytes";
  switch (JudgeStoreRequestLength(settings.CentralLibraryURL,
                                  BuildStoreQuery(kGuidShape, settings, kept),
                                  SettingsBytesInStoreQuery(settings))) {
    case StoreRequestLength::kFits:
      return;
    case StoreRequestLength::kSettingsTooLong:
      throw Exception(kIntake +
                      std::string("The report is too long to be sent with the current "
                                  "settings (") +
                      size + "; with this library URL and these names at most " +
                      std::to_string(LongestSendableReport(settings)) +
                      " fit in one request to the central report library). It was not queued.");
    case StoreRequestLength::kNeverFits:
      throw Exception(kIntake + std::string("The report is too long to be sent (") + size +
                      "; at most " + std::to_string(LongestSendableReport(PlaytesterSettings())) +
                      " fit in one request to the central report library). It was not queued.");
  }
}

}  // namespace

void QueueReport(TMessageQueue& queue, const std::string& report,
                 const PlaytesterSettings& settings) {
  const std::string entry = "POST:" + report;
  {
    step_trace::Scope timed(step_trace::Step::kCallChecks);
    RefuseIfTooLong(EncodeLineBreaks(report), settings);
    if (queue.GetQueueBytes() + QueueLine(EncodeLineBreaks(entry)).size() > kQueueCapBytes) {
      throw Exception(kIntake + std::string("The report queue is full (") +
                      std::to_string(queue.GetQueueBytes()) + " bytes wait for upload; at most " +
                      std::to_string(kQueueCapBytes) +
                      "). The report was not queued; please try again once reports have been "
                      "uploaded.");
    }
  }
  queue.AddMessage(entry);
}
