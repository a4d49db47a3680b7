// The paths a tester lead's browser and the studio's scripts read, none faulted:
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
//   /_reports          tab-separated listing of the stored reports, oldest
//                      first (?offset=N&limit=M, at most 1000 a request,
//                      filtered; view=readable: as a person reads them)
//   /_stats            request counters and the number of stored reports
#pragma once

#include "routes/LibraryRoutes.h"

namespace reportlib {

void HandleReportPage(const HttpRequest& request, HttpResponse& response,
                      const RouteContext& context);
void HandleDetail(const HttpRequest& request, HttpResponse& response, const RouteContext& context);
void HandlePlay(const HttpRequest& request, HttpResponse& response, const RouteContext& context);
void HandleCsvExport(const HttpRequest& request, HttpResponse& response,
                     const RouteContext& context);
void HandleJsonlExport(const HttpRequest& request, HttpResponse& response,
                       const RouteContext& context);
void HandleStylesheet(const HttpRequest& request, HttpResponse& response,
                      const RouteContext& context);
void HandleScript(const HttpRequest& request, HttpResponse& response, const RouteContext& context);
void HandleListing(const HttpRequest& request, HttpResponse& response, const RouteContext& context);
void HandleStats(const HttpRequest& request, HttpResponse& response, const RouteContext& context);

}  // namespace reportlib
