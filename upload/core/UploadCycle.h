// The upload tick: moves the front entry of the report queue to the central
// report library in two phases (verify the record GUID, then store), so that
// the library records every report once even when a store answer is lost.
//
// The tick's decisions are plain logic over small interfaces, so they can be
// driven by a table of fake answers. UploadTick is the tick as steps: it says
// which request to send and takes its answer. RunTick runs those steps over a
// transport that answers each request before it returns: the report
// service's upload worker runs it over WinHTTP, tests and fuzzers over fakes.
//
// Errors: every error of a tick leaves RunTick() as an exception (Exception,
// or TranslateSpacesError for an over-long verification query). An entry
// that can never be sent (blank, no ':', an unknown label, a prepped entry
// without '|', a query over the limits, a store query that the library
// answers with 414 "URI Too Long") is first moved out of the queue with
// RejectNextMessage(), so its error is seen once, names the file that now
// holds the entry, and the entries behind it go on. A duplicate-GUID claim or
// a failed GUID leaves the entry where it is: the next tick draws a new GUID.
// One tick at a time per queue: the tick is the only one that changes or
// removes the front.
#pragma once

#include <string>

#include "core/PlaytesterSettings.h"
#include "upload/core/TickQueries.h"

// The report queue as the tick sees it: its front entry only.
class UploadQueue {
 public:
  virtual ~UploadQueue() = default;
  // False once uploads were stopped while a request waited (the exit): from
  // then on the tick does not touch the queue.
  virtual bool IsOpen() const = 0;
  virtual int GetMessageCount() = 0;
  virtual std::string GetNextMessage() = 0;
  virtual void NextMessageIsPrepped(const std::string& entry) = 0;
  virtual void RemoveNextMessage() = 0;
  // Keeps the front entry, unchanged, beside the queue, then removes it.
  // Returns the name of the file that now holds it.
  virtual std::string RejectNextMessage() = 0;
};

// One HTTP GET of url + "?" + query without proxy or If-Modified-Since, done
// when it returns. Returns the status code; response receives the page text
// (empty on a failure). Failures of the exchange are statuses of 400 and
// above; it throws only for errors of the program (e.g. a URL over the
// composition limit).
class LibraryTransport {
 public:
  virtual ~LibraryTransport() = default;
  virtual int Get(const std::string& url, const std::string& query, std::string& response) = 0;
};

// A new record GUID as text; throws when none can be made.
class RecordGuidSource {
 public:
  virtual ~RecordGuidSource() = default;
  virtual std::string NewGuidText() = 0;
};

// The settings as they are now; read again at every use.
class PlaytesterSettingsSource {
 public:
  virtual ~PlaytesterSettingsSource() = default;
  virtual PlaytesterSettings Current() const = 0;
};

// How a tick ended when it did not raise.
enum class TickOutcome {
  kQueueEmpty,     // no entry in the queue
  kVerifyFailed,   // the verification request failed; entry unchanged
  kStoreFailed,    // no acknowledgement of the store; the prepped entry stays
  kAlreadyStored,  // a prepped entry's GUID is known to the library; removed
  kStored,         // the store was acknowledged; removed
  kQueueClosed,    // the queue was released while a request waited
};

// What a tick wants next: a request to send (send is true; give its answer to
// UploadTick::Answer), or the end of the tick with its outcome.
struct TickStep {
  bool send = false;
  std::string url;
  std::string query;
  TickOutcome outcome = TickOutcome::kQueueEmpty;
};

// One tick over the front entry, as steps. Start() reads the entry and gives
// the first request (or the end); Answer() takes the answer to the request
// just given and gives the next step. Both throw the tick's errors.
class UploadTick {
 public:
  UploadTick(UploadQueue& queue, RecordGuidSource& guids, const PlaytesterSettingsSource& settings);

  TickStep Start();
  TickStep Answer(int status, const std::string& response);

 private:
  enum class Phase { kNone, kVerifyNew, kStoreNew, kVerifyPrepped, kStorePrepped };

  TickStep StartNewReport(const std::string& report);
  TickStep StartPreppedEntry(const std::string& rest);
  TickStep AfterVerifyNew(int status, const std::string& response);
  TickStep AfterVerifyPrepped(int status, const std::string& response);
  TickStep AfterStore(int status, const std::string& response);
  TickStep Request(Phase phase, const std::string& url, const std::string& query);
  static TickStep End(TickOutcome outcome);
  // Moves the front entry out of the queue when its store query can never be
  // sent, then raises "Appended string to send is too long.".
  void RejectIfTooLong(const std::string& url, const std::string& store_query);
  // Moves the front entry out of the queue when the library answered its
  // store query with 414 (too long), then raises the tick's error.
  void RejectIfRefusedAsTooLong(int status);
  // Moves the front entry out of the queue, then raises the tick's error text
  // followed by where the entry went.
  [[noreturn]] void Reject(const std::string& text);
  // Moves the front entry out of the queue; the sentence that says where to.
  std::string SetAside();

  UploadQueue& queue_;
  RecordGuidSource& guids_;
  const PlaytesterSettingsSource& settings_;
  Phase phase_ = Phase::kNone;
  std::string guid_;
  std::string report_;       // of a new report
  std::string store_query_;  // of a prepped entry
};

// One whole tick: Start, then each request through the transport and its
// answer to the tick, until the tick ends. Throws the tick's errors.
TickOutcome RunTick(UploadQueue& queue, LibraryTransport& transport, RecordGuidSource& guids,
                    const PlaytesterSettingsSource& settings);
