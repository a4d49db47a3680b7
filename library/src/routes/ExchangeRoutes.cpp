/*
 * Parses each request's target into one of three query kinds and answers it from the report store,
 * counting the outcome in the LibraryStats that the context shares between requests. A
 * verification only asks the store; a store query writes to it and logs the report's GUID. What is
 * neither touches only the counters.
 */
#include "routes/ExchangeRoutes.h"

#include <iostream>

#include "LogLine.h"
#include "text/CodePage.h"
#include "text/QueryParsing.h"

namespace reportlib {
namespace {

constexpr const char* kHtml = "text/html";

std::string AnswerPage(bool yes) {
  return std::string("<html><body>") + (yes ? "!true!" : "!false!") + "</body></html>\n";
}

}  // namespace

void HandleExchange(const HttpRequest& request, HttpResponse& response,
                    const RouteContext& context) {
  const LibraryQuery query = ParseLibraryQuery(request.target);
  switch (query.kind) {
    case QueryKind::kVerify: {
      ++context.stats->verify;
      response.set_content(AnswerPage(context.store->Contains(query.verify_guid)), kHtml);
      return;
    }
    case QueryKind::kStore: {
      ++context.stats->store;
      // The gateway names the ANSI code page of the playtester's PC; the
      // store falls back on its own for a gateway that does not.
      const int code_page = CodePageOfHeader(request.get_header_value("X-Ansi-Code-Page"), 0);
      // Both outcomes get the same page, so only the counters and the log tell them apart: one
      // report sent twice adds two to `store`, one to `stored` and one to `repeats`.
      if (context.store->Store(query.store, code_page) == StoreOutcome::kStored) {
        ++context.stats->stored;
        Log("stored " + query.store.guid);
      } else {
        ++context.stats->repeats;
        Log("already stored " + query.store.guid);
      }
      response.set_content(AnswerPage(true), kHtml);
      return;
    }
    case QueryKind::kMalformed:
      ++context.stats->bad;
      response.status = 400;
      response.set_content("<html><body>400 not a library query</body></html>\n", kHtml);
      return;
  }
}

}  // namespace reportlib
