#include "routes/LibraryRoutes.h"

#include <iostream>

#include "http/PageHeaders.h"
#include "routes/BrowseRoutes.h"
#include "routes/EraseRoutes.h"
#include "routes/ExchangeRoutes.h"
#include "routes/GroupRoutes.h"
#include "routes/MapRoutes.h"

namespace reportlib {
namespace {

void Log(const std::string& line) { std::cerr << "report_library: " << line << std::endl; }

// A handler that has no use for who signed in.
using Reader = void (*)(const HttpRequest&, HttpResponse&, const RouteContext&);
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

RouteTable LibraryRoutes(const Decorator& decorate_page) {
  const Handler page = Reads(HandleExchange);
  using A = Access;
  using M = Match;
  // clang-format off
  return {
    // method       match           path               access        handler
    {Method::kRead, M::kExact,    "/_erase",          A::kPrivate, HandleEraseConfirmation},
    {Method::kForm, M::kExact,    "/_erase",          A::kForm,    HandleErase},
    {Method::kRead, M::kExact,    "/_access",         A::kPrivate, Reads(HandlePlaytesterReports)},
    {Method::kAny,  M::kPagePath, "",                 A::kOpen,
                                                      CountedPage(decorate_page ? decorate_page(page) : page)},
    {Method::kForm, M::kPrefix,   "/_groups/",        A::kForm,    HandleGroupChange},
    {Method::kRead, M::kExact,    "/",                A::kPrivate, Reads(HandleReportPage)},
    {Method::kRead, M::kExact,    "/_report",         A::kPrivate, Reads(HandleDetail)},
    {Method::kRead, M::kExact,    "/_play",           A::kPrivate, Reads(HandlePlay)},
    {Method::kRead, M::kExact,    "/_export.csv",     A::kPrivate, Reads(HandleCsvExport)},
    {Method::kRead, M::kExact,    "/_export.jsonl",   A::kPrivate, Reads(HandleJsonlExport)},
    {Method::kRead, M::kExact,    "/_library.css",    A::kPrivate, Reads(HandleStylesheet)},
    {Method::kRead, M::kExact,    "/_library.js",     A::kPrivate, Reads(HandleScript)},
    {Method::kRead, M::kExact,    "/_map",            A::kPrivate, Reads(HandleMap)},
    {Method::kRead, M::kExact,    "/_map.png",        A::kPrivate, Reads(HandleMapPicture)},
    {Method::kRead, M::kExact,    "/_groups",         A::kPrivate, Reads(HandleGroupList)},
    {Method::kRead, M::kPrefix,   "/_groups/",        A::kPrivate, HandleGroupPage},
    {Method::kRead, M::kExact,    "/_reports",        A::kPrivate, Reads(HandleListing)},
    {Method::kRead, M::kExact,    "/_stats",          A::kPrivate, Reads(HandleStats)},
  };
  // clang-format on
}

bool AdmitRequest(const HttpRequest& request, HttpResponse& response,
                  const RouteContext& context, std::string* user) {
  const Route* route = FindRoute(context.routes, request.method, request.path, context.page_path);
  if (route != nullptr && (route->access == Access::kOpen || route->access == Access::kFaultControl)) {
    return true;
  }
  for (const auto& [name, value] : PrivatePageHeaders(context.https)) {
    response.set_header(name, value);
  }
  static AccessGate loopback_only;
  AccessGate& gate = context.access != nullptr ? *context.access : loopback_only;
  const AccessAnswer answer = gate.Decide(ClientRequest{
      request.remote_addr, request.get_header_value("Host"),
      request.get_header_value("Authorization"),
      request.has_header("Forwarded") || request.has_header("X-Forwarded-For") ||
          request.has_header("X-Real-IP"),
      ClientAddress(request.remote_addr, request.header_values("X-Forwarded-For"),
                    context.trusted_proxies)});
  if (answer.admitted) {
    if (user != nullptr) *user = answer.user;
    return true;
  }
  response.status = answer.status;
  if (!answer.authenticate.empty()) response.set_header("WWW-Authenticate", answer.authenticate);
  if (answer.retry_after > 0)
    response.set_header("Retry-After", std::to_string(answer.retry_after));
  response.set_content(answer.body, "text/plain; charset=utf-8");
  return false;
}

void HandleRequest(const HttpRequest& request, HttpResponse& response,
                   const RouteContext& context) {
  std::string user;
  if (!AdmitRequest(request, response, context, &user)) return;
  const Route* route = FindRoute(context.routes, request.method, request.path, context.page_path);
  if (route == nullptr) {
    response.status = 404;
    return;
  }
  try {
    route->handler(request, response, context, user);
  } catch (const SearchTimedOut& stopped) {
    Log(request.path + ": " + stopped.what());
    response.status = 503;
    response.set_content(SearchTooLong(), "text/plain; charset=utf-8");
  }
}

}  // namespace reportlib
