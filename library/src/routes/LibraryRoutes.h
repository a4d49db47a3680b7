// The library's routes: one table, LibraryRoutes(), in LibraryRoutes.cpp,
// with each path's method, its access rule and its handler. What each
// answers is in the handler's header (BrowseRoutes.h, MapRoutes.h,
// EraseRoutes.h, GroupRoutes.h, ExchangeRoutes.h) and in library/README.md.
// Every path but the open ones is private (AccessGate.h): AdmitRequest runs
// before the handler, so a path added to the table is private unless its
// row says otherwise.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "access/AccessGate.h"
#include "access/FormToken.h"
#include "http/HttpMessages.h"
#include "http/LibraryStats.h"
#include "routes/RouteTable.h"
#include "store/PlayHere.h"
#include "store/ReportStore.h"

namespace reportlib {

// The library's table. `decorate_page`, when given, wraps the page's handler
// (the test variant's faults, faults/FaultRoutes.h).
RouteTable LibraryRoutes(const Decorator& decorate_page = nullptr);

// Everything the routes use; owned by the caller and outliving the server.
struct RouteContext {
  std::string page_path;
  ReportStore* store = nullptr;
  LibraryStats* stats = nullptr;
  // Stops listening for the given milliseconds, then listens again on the same port.
  std::function<void(int)> go_down = {};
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
  // The routes served: the library's, or the test variant's (faults/FaultRoutes.h).
  RouteTable routes = LibraryRoutes();
  // Called as the server stops, before it waits for the requests in
  // progress: cuts short what a route waits for (an injected delay).
  std::function<void()> stopping = {};
};

// Runs before the route's handler: lets a request through to an open route,
// or to a private one (or a path with no route) when the access gate admits
// it; otherwise fills in the refusal (401, 403 or 429) and returns false.
// Every answer on a private path, a refusal too, carries PrivatePageHeaders
// (PageHeaders.h). `user`, when given, receives who signed in ("" without a
// users file).
bool AdmitRequest(const HttpRequest& request, HttpResponse& response,
                  const RouteContext& context, std::string* user = nullptr);

// Answers one request: its route in context.routes, AdmitRequest, the handler.
void HandleRequest(const HttpRequest& request, HttpResponse& response,
                   const RouteContext& context);

}  // namespace reportlib
