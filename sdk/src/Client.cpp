#include <atomic>
#include <string>
#include <utility>

#include "GatewayConnection.h"
#include "PostWorker.h"
#include "Text.h"
#include "WinHeaders.h"
#include "ZarnicClient.h"
#include "core/Classify.h"

namespace zarnic {

namespace {

// One report on connection, made first if needed, and made once more on a
// new connection only when a kept one proved gone before the call reached
// the gateway (SendOnceMore). A call that may have reached it is never made
// again: the caller decides. After a "not available" refusal the call is
// not made again either, but the caller's next one goes on a new connection
// (OfferElsewhere), which reaches the copy that owns the queue.
SendResult SendOn(GatewayConnection& connection, std::wstring_view report) {
  const bool kept = connection.Ready();
  if (!kept) {
    SendResult connected = connection.Connect();
    if (!connection.Ready()) return connected;
  }
  SendResult result = connection.Send(report);
  if (OfferElsewhere(result.verdict)) connection.Retire();
  if (!ConnectionBroken(result.verdict)) return result;
  connection.Drop();
  return SendOnceMore(result.verdict, kept) ? SendOn(connection, report) : result;
}

// A report the system's conversions cannot hold whole: refused, not cut.
SendResult TooLongToConvert(std::size_t length) {
  return SendResult{static_cast<long>(E_INVALIDARG), Verdict::kTooLong,
                    "The report is too long to be sent (" + std::to_string(length) +
                        " characters; the client takes at most " + std::to_string(kLongestReport) +
                        "). It was not sent."};
}

}  // namespace

struct Client::Impl {
  explicit Impl(const ClientOptions& options) : worker(options) {}
  ~Impl() {
    // A connection may be released only inside its own apartment.
    if (send_thread.load() == GetCurrentThreadId()) {
      send_connection.Drop();
    } else {
      send_connection.Abandon();
    }
  }

  PostWorker worker;
  std::atomic<DWORD> send_thread{0};  // the thread that sent first, owner of send_connection
  GatewayConnection send_connection;
};

Client::Client() : Client(ClientOptions()) {}

Client::Client(const ClientOptions& options) : impl_(std::make_unique<Impl>(options)) {}

Client::~Client() = default;

SendResult Client::Send(std::wstring_view report) {
  if (report.size() > kLongestReport) return TooLongToConvert(report.size());
  DWORD owner = 0;
  const DWORD me = GetCurrentThreadId();
  if (impl_->send_thread.compare_exchange_strong(owner, me) || owner == me) {
    return SendOn(impl_->send_connection, report);
  }
  GatewayConnection for_this_call;
  return SendOn(for_this_call, report);
}

SendResult Client::Send(std::string_view report_utf8) {
  if (report_utf8.size() > kLongestReport) return TooLongToConvert(report_utf8.size());
  return Send(WideFromUtf8(report_utf8));
}

bool Client::Post(std::wstring_view report) { return impl_->worker.Post(report); }

bool Client::Post(std::string_view report_utf8) { return impl_->worker.PostUtf8(report_utf8); }

bool Client::Flush(std::chrono::milliseconds limit) {
  const auto ms = limit.count() < 0 ? 0 : limit.count();
  return impl_->worker.Flush(ms > 0x7FFFFFFF ? 0x7FFFFFFFu : static_cast<std::uint32_t>(ms));
}

PostCounts Client::Counts() const { return impl_->worker.Counts(); }

}  // namespace zarnic
