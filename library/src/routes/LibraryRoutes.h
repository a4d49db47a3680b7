// What the library answers, path by path:
//   <page path>    the two queries of the upload exchange, with injected faults
//   /              HTML pages of the stored reports, newest first, filtered
//                  (?page=N and ReportFilter's parameters), with charts;
//                  /_report, /_play, /_export.csv, /_export.jsonl and
//                  /_library.css, /_library.js beside it (BrowseRoutes.h)
//   /_reports      tab-separated listing of the stored reports, oldest first
//                  (?offset=N&limit=M, at most 1000 a request, filtered)
//   /_stats        request counters and the number of stored reports
//   /_map, /_map.png  the map of a map's reports (MapRoutes.h)
//   /_erase, /_access erasing reports (a report, a playtester's, a group's),
//                  and a playtester's data (EraseRoutes.h)
//   /_groups       the groups of reports and their triage (GroupRoutes.h);
//                  these two alone take a POST (FormToken.h)
//   /_fault        arm faults; /_fault/clear disarms them. Only when the fault
//                  control is on, only for programs on this machine (no
//                  browser page: a foreign Host, an Origin is refused), and
//                  only with the token printed at start-up (?token=...)
// Faults touch only the page path. Every other path is private (AccessGate.h):
// AdmitRequest runs before routing, so a path added here is private too
// unless IsOpenPath names it. See library/README.md for the exact API.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "access/AccessGate.h"
#include "faults/FaultPlan.h"
#include "access/FormToken.h"
#include "http/HttpMessages.h"
#include "http/LibraryStats.h"
#include "store/PlayHere.h"
#include "store/ReportStore.h"

namespace reportlib {

// Everything the routes use; owned by the caller and outliving the server.
struct RouteContext {
  std::string page_path;
  ReportStore* store = nullptr;
  FaultPlan* faults = nullptr;
  LibraryStats* stats = nullptr;
  // Stops listening for the given milliseconds, then listens again on the same port.
  std::function<void(int)> go_down;
  // /_fault exists only when this is on (report_library --enable-faults).
  bool fault_control = false;
  // Every order to /_fault carries this as its "token" parameter; an order
  // without it, or with another, is refused. Never empty while the control is on.
  std::string fault_token;
  // Who may read the private paths; null: loopback clients only.
  AccessGate* access = nullptr;
  // The report fields that name a place in the game ("Play here").
  LaunchFields launch = LaunchFields();
  // The library serves HTTPS (its private pages then ask for HTTPS only).
  bool https = false;
  // Reverse proxies whose X-Forwarded-For names the client (canonical addresses).
  std::vector<std::string> trusted_proxies = {};
  // The tokens of the forms that change the library (FormToken.h): an
  // erasure, a group's triage. Null: no changes are taken.
  const FormToken* forms = nullptr;
  // A studio's background pictures of its maps (MapRoutes.h); "": none.
  std::string map_images = {};
};

// The page path of a request names the library's page: compared without
// regard to ASCII case, as the studio's web server does, so a gateway that
// saved its library URL in lower case reaches the page too.
bool IsPagePath(const std::string& path, const std::string& page_path);

// The paths open to anyone: the page (gateways send no credentials) and,
// when it is on, the fault control (its own rules: this machine, the token).
bool IsOpenPath(const std::string& path, const RouteContext& context);

// Runs before routing: lets a request through to an open path, or to a
// private one when the access gate admits it; otherwise fills in the
// refusal (401, 403 or 429) and returns false. Every answer on a private
// path, a refusal too, carries PrivatePageHeaders (PageHeaders.h).
// `user`, when given, receives who signed in ("" without a users file).
bool AdmitRequest(const HttpRequest& request, HttpResponse& response,
                  const RouteContext& context, std::string* user = nullptr);

// Answers one request: AdmitRequest, then the path's route.
void HandleRequest(const HttpRequest& request, HttpResponse& response,
                   const RouteContext& context);

}  // namespace reportlib
