// What the store keeps of one report and what it tells about itself: plain
// types shared by every backend (ReportStore.h) and by the pages.
#pragma once

#include <cstdint>
#include <string>

#include "core/Exception.h"
#include "text/CodePage.h"
#include "text/QueryParsing.h"

namespace reportlib {

// A search that ran past the store's time limit and was stopped.
class SearchTimedOut : public Exception {
 public:
  using Exception::Exception;
};

struct StoredReport {
  int64_t sequence = 0;              // arrival order, 1 for the first report ever stored
  std::string received_at;           // UTC, "YYYY-MM-DD HH:MM:SS.SSS"
  StoreQuery fields;                 // as received, byte for byte
  int code_page = kDefaultCodePage;  // the code page the gateway sent them in
};

// The report's fields as people read them: decoded to UTF-8 with its code page.
inline StoreQuery TextOf(const StoredReport& report) {
  return DecodedQuery(report.fields, report.code_page);
}

struct IndexProgress {
  bool complete = true;
  int64_t done = 0;   // older reports indexed so far
  int64_t total = 0;  // older reports to index
};

enum class StoreOutcome { kStored, kAlreadyStored };

// A report's place in the game, from its launch fields (PlayHere.h).
struct ReportPlace {
  int64_t sequence = 0;
  double x = 0, y = 0, z = 0;
  bool has_z = false;
};

}  // namespace reportlib
