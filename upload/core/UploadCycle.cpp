#include "upload/core/UploadCycle.h"

#include "core/Exception.h"
#include "upload/core/Httpget_format.h"
#include "upload/core/RequestUrl.h"
#include "upload/core/StoreRequestLength.h"
#include "upload/core/TickQueries.h"

namespace {

constexpr const char kPostLabel[] = "POST:";
// The tick's errors reach the playtester under the name they have always
// carried, the handler of the diagnostics window's timer, though the tick
// now runs on the report service's upload worker.
constexpr const char kErrorPrefix[] = "(THttpTestForm::timUploadMessagesTimer) ";

constexpr int kUriTooLong = 414;

Exception TickError(const std::string& text) { return Exception(kErrorPrefix + text); }

}  // namespace

UploadTick::UploadTick(UploadQueue& queue, RecordGuidSource& guids,
                       const PlaytesterSettingsSource& settings)
    : queue_(queue), guids_(guids), settings_(settings) {}

TickStep UploadTick::Start() {
  phase_ = Phase::kNone;
  if (!queue_.IsOpen()) return End(TickOutcome::kQueueClosed);

  const std::string entry = queue_.GetNextMessage();
  if (entry.empty()) {
    if (queue_.GetMessageCount() == 0) return End(TickOutcome::kQueueEmpty);
    // A blank line can never be sent; left at the front it would hold back
    // every report behind it for good.
    Reject("Empty message found.");
  }

  const size_t colon = entry.find(':');
  if (colon == std::string::npos) Reject("Illegal message found.");
  const std::string label = entry.substr(0, colon + 1);
  const std::string rest = entry.substr(colon + 1);
  if (label == kPostLabel) return StartNewReport(rest);
  if (label == kPreppedLabel) return StartPreppedEntry(rest);
  Reject("Illegal prepend label found.");
}

TickStep UploadTick::Answer(int status, const std::string& response) {
  const Phase phase = phase_;
  phase_ = Phase::kNone;
  if (!queue_.IsOpen()) return End(TickOutcome::kQueueClosed);
  switch (phase) {
    case Phase::kVerifyNew:
      return AfterVerifyNew(status, response);
    case Phase::kVerifyPrepped:
      return AfterVerifyPrepped(status, response);
    case Phase::kStoreNew:
    case Phase::kStorePrepped:
      return AfterStore(status, response);
    case Phase::kNone:
      break;
  }
  throw Exception("(UploadTick::Answer) no request is waiting for an answer.");
}

TickStep UploadTick::StartNewReport(const std::string& report) {
  guid_ = guids_.NewGuidText();
  if (guid_.empty()) throw TickError("Invalid GUID created.");
  report_ = report;
  return Request(Phase::kVerifyNew, settings_.Current().CentralLibraryURL,
                 BuildVerificationQuery(guid_));
}

TickStep UploadTick::AfterVerifyNew(int status, const std::string& response) {
  if (IsHttpError(status)) return End(TickOutcome::kVerifyFailed);
  // The GUID was drawn a moment ago: a library that knows it is confused.
  if (!ResponseLacksTrue(response)) throw TickError("Attempt to duplicate database entry.");

  const PlaytesterSettings settings = settings_.Current();
  const std::string store_query = BuildStoreQuery(guid_, settings, report_);
  RejectIfTooLong(settings.CentralLibraryURL, store_query);
  queue_.NextMessageIsPrepped(BuildPreppedEntry(guid_, store_query));
  return Request(Phase::kStoreNew, settings.CentralLibraryURL, store_query);
}

TickStep UploadTick::StartPreppedEntry(const std::string& rest) {
  const size_t bar = rest.find('|');
  if (bar == std::string::npos) Reject("Could not find verification key in prepped message.");
  guid_ = rest.substr(0, bar);
  store_query_ = rest.substr(bar + 1);

  std::string verification_query;
  try {
    verification_query = BuildVerificationQuery(guid_);
  } catch (const TranslateSpacesError& error) {
    // The stored GUID will never fit.
    throw Exception(error.what() + SetAside());
  }
  return Request(Phase::kVerifyPrepped, settings_.Current().CentralLibraryURL, verification_query);
}

TickStep UploadTick::AfterVerifyPrepped(int status, const std::string& response) {
  if (IsHttpError(status)) return End(TickOutcome::kVerifyFailed);
  if (!ResponseLacksTrue(response)) {
    queue_.RemoveNextMessage();
    return End(TickOutcome::kAlreadyStored);
  }
  // Resent exactly as stored: the names and address of the time it was prepped.
  const std::string url = settings_.Current().CentralLibraryURL;
  RejectIfTooLong(url, store_query_);
  return Request(Phase::kStorePrepped, url, store_query_);
}

TickStep UploadTick::AfterStore(int status, const std::string& response) {
  RejectIfRefusedAsTooLong(status);
  if (IsHttpError(status) || ResponseLacksTrue(response)) return End(TickOutcome::kStoreFailed);
  queue_.RemoveNextMessage();
  return End(TickOutcome::kStored);
}

TickStep UploadTick::Request(Phase phase, const std::string& url, const std::string& query) {
  phase_ = phase;
  TickStep step;
  step.send = true;
  step.url = url;
  step.query = query;
  return step;
}

TickStep UploadTick::End(TickOutcome outcome) {
  TickStep step;
  step.outcome = outcome;
  return step;
}

void UploadTick::RejectIfTooLong(const std::string& url, const std::string& store_query) {
  if (!RequestUrlTooLong(url, store_query)) return;
  // A new report's names follow the settings; a prepped entry's are its own.
  const bool prepped = queue_.GetNextMessage().rfind(kPreppedLabel, 0) == 0;
  switch (JudgeStoreRequestLength(url, store_query,
                                  prepped ? 0 : SettingsBytesInStoreQuery(settings_.Current()))) {
    case StoreRequestLength::kFits:
      return;
    case StoreRequestLength::kSettingsTooLong:
      // Kept: shorter settings let it go.
      throw Exception(
          "Appended string to send is too long. The settings (library URL, names and e-mail "
          "address) make the request too long; the report alone fits, so it stays in the queue.");
    case StoreRequestLength::kNeverFits:
      throw Exception("Appended string to send is too long." + SetAside());
  }
}

void UploadTick::RejectIfRefusedAsTooLong(int status) {
  // The store query is fixed in the entry: a library that finds it too long
  // (414, URI Too Long) will refuse it on every retry.
  if (status == kUriTooLong) Reject("The central report library refused the report as too long.");
}

void UploadTick::Reject(const std::string& text) { throw TickError(text + SetAside()); }

std::string UploadTick::SetAside() {
  return " The entry was moved out of the queue into " + queue_.RejectNextMessage() + ".";
}

TickOutcome RunTick(UploadQueue& queue, LibraryTransport& transport, RecordGuidSource& guids,
                    const PlaytesterSettingsSource& settings) {
  UploadTick tick(queue, guids, settings);
  TickStep step = tick.Start();
  while (step.send) {
    // Each step judges the answer to its own request only.
    std::string response;
    const int status = transport.Get(step.url, step.query, response);
    step = tick.Answer(status, response);
  }
  return step.outcome;
}
