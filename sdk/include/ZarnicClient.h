// ZarnicClient.h: a small C++17 client of the COM Gateway for game code.
//
//   zarnic::Client gateway;                        // once, at start-up
//   gateway.Post(zarnic::ReportBuilder()           // every report: a copy
//                    .Add("vMap", "c1a0").Add("vNote", note).Text());
//   gateway.Flush(std::chrono::seconds(2));        // at shutdown
//
// Post() costs the calling thread a copy into a bounded buffer. One worker
// thread, in a COM apartment of its own, hands the reports to the gateway in
// the order they were posted: it starts the gateway through COM when none
// runs, offers a report again (on a new connection, which reaches the copy
// of the gateway that owns the queue) while the gateway says it is not
// ready, reconnects when the gateway has ended, and counts every report it
// could not deliver (Counts()). It never makes a call twice that may have reached
// the gateway. Send() is one synchronous call on the calling thread, for a
// report whose fate the caller must know.
//
// Reports still in the buffer are lost if the process dies: Flush() before a
// deliberate exit, and Send() a last report that must not be lost.
// Destroy the Client before the program unloads its code (not from a DLL's
// static destructor): the destructor waits for the call in flight.
//
// The contract in full: README.txt. Link with ole32 and oleaut32.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace zarnic {

// What the answer to one report says, and so what to do about it
// (README.txt, "Errors and what to do").
enum class Verdict {
  // In the gateway's queue.
  kAccepted,
  // Refused, not queued: the gateway's queue is not available (yet), or
  // this copy of the gateway does not own it. Offer it again later, on a
  // new connection.
  kNotReady,
  // Refused for good: too long for one request to the library.
  kTooLong,
  // Refused, not queued: the gateway's queue holds as much as it takes.
  kQueueFull,
  // Refused (DISP_E_EXCEPTION) without a description: Wine drops it between
  // processes.
  kUnexplained,
  // Refused for another reason (see the description), or the call failed.
  kRefused,
  // The gateway is busy (the call was rejected). Offer it again later.
  kBusy,
  // The connection was gone before the call reached the gateway (it ended,
  // or could not be reached): nothing queued. Connect again and offer it
  // again.
  kConnectionLost,
  // The connection broke while the call was on its way or running: the
  // gateway may have queued the report, or not. Never offered again by the
  // client (it could be queued twice); see README.txt.
  kOutcomeUnknown,
  // No gateway could be reached or started (not registered, COM not
  // initialised on the thread, ...).
  kNoGateway,
};

// The longest report the client hands over, in UTF-8 bytes or UTF-16 code
// units: the system's text conversions count in int, and a BSTR's length
// prefix holds its size in bytes in 32 bits. Far beyond what the gateway
// takes (about 10 000 bytes); a longer report is refused whole, never cut to
// what those counts hold.
inline constexpr std::size_t kLongestReport = 0x3FFFFFFF;

// The verdict in a few words, for logs: "not ready", "too long", ...
const char* VerdictName(Verdict verdict);

// The outcome of one Send(), or of the worker's last failure.
struct SendResult {
  long hr = 0;  // the HRESULT
  Verdict verdict = Verdict::kAccepted;
  std::string description;  // UTF-8: the gateway's text, or the system's text for hr
  bool ok() const { return verdict == Verdict::kAccepted; }
};

// What became of the reports given to Post(). Once nothing moves (after
// Flush()), posted = delivered + refused + in_doubt + waiting.
struct PostCounts {
  // Taken into the buffer.
  std::uint64_t posted = 0;
  // In the gateway's queue.
  std::uint64_t delivered = 0;
  // Not taken (Post() returned false): the buffer was full, or the report
  // longer than kLongestReport.
  std::uint64_t dropped = 0;
  // Given up: refused for good, or still not taken after not_ready_window.
  std::uint64_t refused = 0;
  // Given up as kOutcomeUnknown: the connection broke during the call, so
  // the report may be in the gateway's queue, or not.
  std::uint64_t in_doubt = 0;
  // In the buffer or on their way.
  std::uint64_t waiting = 0;
  SendResult last_refusal;  // why the last refused report was given up
  SendResult last_failure;  // the worker's last failed call or connection attempt, retried or not
};

struct ClientOptions {
  // Post()'s buffer holds at most this many reports and this many UTF-16
  // code units in all; a Post() beyond either is dropped and counted.
  std::size_t buffer_reports = 4096;
  std::size_t buffer_units = 1 << 20;
  // How long one report is offered again while the gateway answers "not
  // ready" (a copy that COM has just started, a queue that cannot be opened).
  std::chrono::milliseconds not_ready_window{15000};
};

class Client {
 public:
  Client();
  explicit Client(const ClientOptions& options);
  // Stops the worker once its call in flight has returned; reports still in
  // the buffer are given up (Flush() first).
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // One report, synchronously, on the calling thread, which must have
  // initialised COM (CoInitializeEx). The thread that sends first keeps its
  // connection; a Send() from any other thread connects for that call alone.
  // A kept connection found gone before the call reached the gateway is made
  // anew and the call made once more; nothing else is repeated. A report
  // longer than kLongestReport is refused (kTooLong), never cut short.
  // Not ordered with Post(): reports in the buffer may arrive after it.
  SendResult Send(std::string_view report_utf8);
  SendResult Send(std::wstring_view report);

  // Copies the report into the buffer for the worker; any thread, never
  // waits for the gateway. False (and counted as dropped) when the buffer is
  // full, or the report is longer than kLongestReport.
  bool Post(std::string_view report_utf8);
  bool Post(std::wstring_view report);

  // Waits until every posted report has been delivered or given up, at most
  // limit. True when nothing is waiting any more.
  bool Flush(std::chrono::milliseconds limit);

  PostCounts Counts() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zarnic
