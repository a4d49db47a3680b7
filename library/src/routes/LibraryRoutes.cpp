/*
 * Maps each request to a row of the route table, decides whether the client may have it, and runs
 * the row's handler. HandleRequest is the way in: it calls AdmitRequest, which either lets the
 * request pass and hands back the user's name or has already written the refusal. Only then does
 * the handler run, with that name. Handlers with no use for the name are wrapped so that the table
 * holds a single handler type. The table lives in the RouteContext, so both steps look up the same
 * rows.
 */
#include "routes/LibraryRoutes.h"

#include <iostream>

#include "LogLine.h"
#include "http/PageHeaders.h"
#include "routes/BrowseRoutes.h"
#include "routes/EraseRoutes.h"
#include "routes/ExchangeRoutes.h"
#include "routes/GroupRoutes.h"
#include "routes/MapRoutes.h"

namespace reportlib {
namespace {

// A handler that has no use for who signed in.
using Reader = void (*)(const HttpRequest&, HttpResponse&, const RouteContext&);
// Adapts a three-argument handler to the table's Handler type by dropping the user's name. The
// lambda keeps a copy of the function pointer, so it may outlive this call.
Handler Reads(Reader reader) {
  return [reader](const HttpRequest& request, HttpResponse& response, const RouteContext& context,
                  const std::string&) { reader(request, response, context); };
}

// Every request on the page counts, the ones a decorator answers too.
Handler CountedPage(Handler page) {
  return [page](const HttpRequest& request, HttpResponse& response, const RouteContext& context,
                const std::string& user) {
    ++context.stats->requests;
    page(request, response, context, user);
  };
}

// The answer to a search that the store stopped at its time limit.
std::string SearchTooLong() {
  return "the search took too long and was stopped: narrow it (a field and value, fewer days)"
         " and try again\n";
}

}  // namespace

// Every path the library answers. The first row that fits a request answers
// it; no row: 404 (to those admitted). What each path takes and answers is in
// its handler's header; the access rules are RouteTable.h's.
RouteTable LibraryRoutes(const Decorator& decorate_page) {
  // An empty decorator leaves the exchange as it is. The counter goes around the outside, because
  // a decorator may answer without calling the handler it wraps.
  const Handler exchange = Reads(HandleExchange);
  const Handler page = CountedPage(decorate_page ? decorate_page(exchange) : exchange);
  // clang-format off
  return {
    // method         match              path              access              handler
    {Method::kRead, Match::kExact,    "/_erase",        Access::kPrivate, HandleEraseConfirmation},
    {Method::kForm, Match::kExact,    "/_erase",        Access::kForm,    HandleErase},
    {Method::kRead, Match::kExact,    "/_access",       Access::kPrivate, Reads(HandlePlaytesterReports)},
    {Method::kAny,  Match::kPagePath, "",               Access::kOpen,    page},
    {Method::kForm, Match::kPrefix,   "/_groups/",      Access::kForm,    HandleGroupChange},
    {Method::kRead, Match::kExact,    "/",              Access::kPrivate, Reads(HandleReportPage)},
    {Method::kRead, Match::kExact,    "/_report",       Access::kPrivate, Reads(HandleDetail)},
    {Method::kRead, Match::kExact,    "/_play",         Access::kPrivate, Reads(HandlePlay)},
    {Method::kRead, Match::kExact,    "/_export.csv",   Access::kPrivate, Reads(HandleCsvExport)},
    {Method::kRead, Match::kExact,    "/_export.jsonl", Access::kPrivate, Reads(HandleJsonlExport)},
    {Method::kRead, Match::kExact,    "/_library.css",  Access::kPrivate, Reads(HandleStylesheet)},
    {Method::kRead, Match::kExact,    "/_library.js",   Access::kPrivate, Reads(HandleScript)},
    {Method::kRead, Match::kExact,    "/_map",          Access::kPrivate, Reads(HandleMap)},
    {Method::kRead, Match::kExact,    "/_map.png",      Access::kPrivate, Reads(HandleMapPicture)},
    {Method::kRead, Match::kExact,    "/_groups",       Access::kPrivate, Reads(HandleGroupList)},
    {Method::kRead, Match::kPrefix,   "/_groups/",      Access::kPrivate, HandleGroupPage},
    {Method::kRead, Match::kExact,    "/_reports",      Access::kPrivate, Reads(HandleListing)},
    {Method::kRead, Match::kExact,    "/_stats",        Access::kPrivate, Reads(HandleStats)},
  };
  // clang-format on
}

bool AdmitRequest(const HttpRequest& request, HttpResponse& response,
                  const RouteContext& context, std::string* user) {
  const Route* route = FindRoute(context.routes, request.method, request.path, context.page_path);
  // A path with no route goes on to the gate just as a private one does. A client that is not
  // admitted therefore gets a refusal for both and cannot learn which private paths exist.
  if (route != nullptr &&
      (route->access == Access::kOpen || route->access == Access::kFaultControl)) {
    return true;
  }
  // Set before the gate decides, so that the refusal, the handler's answer and the 404 of an
  // unknown path all carry them.
  for (const auto& [name, value] : PrivatePageHeaders(context.https)) {
    response.set_header(name, value);
  }
  // One default-built gate for the whole process, made on first use; C++ guards that
  // initialization against requests arriving on several threads.
  static AccessGate loopback_only;
  AccessGate& gate = context.access != nullptr ? *context.access : loopback_only;
  // The gate gets both the address of the connection and the client's address worked out with the
  // trusted proxies. The flag is true when any one of the three forwarding headers is present,
  // whoever sent it, so a relayed request can be told from a direct one even when both connect
  // from this machine.
  const AccessAnswer answer = gate.Decide(ClientRequest{
      request.remote_addr, request.get_header_value("Host"),
      request.get_header_value("Authorization"),
      request.has_header("Forwarded") || request.has_header("X-Forwarded-For") ||
          request.has_header("X-Real-IP"),
      ClientAddress(request.remote_addr, request.header_values("X-Forwarded-For"),
                    context.trusted_proxies)});
  if (answer.admitted) {
    // An open route has returned earlier without touching `user`, so its handler sees the "" that
    // HandleRequest starts with.
    if (user != nullptr) *user = answer.user;
    return true;
  }
  response.status = answer.status;
  if (!answer.authenticate.empty()) response.set_header("WWW-Authenticate", answer.authenticate);
  // HTTP reads this number as seconds; zero or less sends no header.
  if (answer.retry_after > 0)
    response.set_header("Retry-After", std::to_string(answer.retry_after));
  response.set_content(answer.body, "text/plain; charset=utf-8");
  return false;
}

void HandleRequest(const HttpRequest& request, HttpResponse& response,
                   const RouteContext& context) {
  std::string user;
  if (!AdmitRequest(request, response, context, &user)) return;
  // Must use the same arguments as the lookup in AdmitRequest: the row whose access rule was
  // judged has to be the row whose handler runs.
  const Route* route = FindRoute(context.routes, request.method, request.path, context.page_path);
  if (route == nullptr) {
    response.status = 404;
    return;
  }
  // Only the store's time limit is turned into an answer here; other exceptions pass on to the
  // caller. The log line takes the path without its query, which can hold a playtester's email
  // address.
  try {
    route->handler(request, response, context, user);
  } catch (const SearchTimedOut& stopped) {
    Log(request.path + ": " + stopped.what());
    response.status = 503;
    response.set_content(SearchTooLong(), "text/plain; charset=utf-8");
  }
}

}  // namespace reportlib
