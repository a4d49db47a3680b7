// The paths a tester lead's browser uses, all reading, none faulted:
//   /                  the report page (LibraryPages.h), filtered by
//                      ReportFilter's parameters, ?page=N, ?chart=FIELD (the
//                      per-value chart's field; the launch map field by default)
//   /_report?id=N      one report, whole
//   /_play?id=N        the launch-request page of a report that names a place
//                      (404 for any other report)
//   /_export.csv       the filtered set, streamed (ReportExport.h)
//   /_export.jsonl
//   /_library.css      the stylesheet
//   /_library.js       the pages' script (PageScript.h)
#pragma once

#include "routes/LibraryRoutes.h"

namespace reportlib {

// Answers the request when its path is one of these; false otherwise.
bool HandleBrowsing(const HttpRequest& request, HttpResponse& response,
                    const RouteContext& context);

}  // namespace reportlib
