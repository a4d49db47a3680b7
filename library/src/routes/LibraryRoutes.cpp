#include "routes/LibraryRoutes.h"

#include <algorithm>
#include <cstdint>
#include <iostream>

#include "routes/BrowseRoutes.h"
#include "routes/EraseRoutes.h"
#include "routes/MapRoutes.h"
#include "text/CodePage.h"
#include "faults/FaultControl.h"
#include "routes/GroupRoutes.h"
#include "http/PageHeaders.h"
#include "text/QueryParsing.h"
#include "render/ReportViews.h"
#include "routes/RouteParams.h"

namespace reportlib {
namespace {

constexpr const char* kHtml = "text/html";
constexpr const char* kText = "text/plain";

std::string AnswerPage(bool yes) {
  return std::string("<html><body>") + (yes ? "!true!" : "!false!") + "</body></html>\n";
}

void Log(const std::string& line) { std::cerr << "report_library: " << line << std::endl; }

// Reports at most in one listing request.
constexpr int64_t kMaxListing = 1000;

// The fault control takes orders only from programs on this machine that
// name it as this machine. A web page cannot pass: its requests carry an
// Origin or a cross-site Sec-Fetch-Site, and a page that rebinds its own
// name to 127.0.0.1 still sends that name as the Host.
bool IsLocalProgram(const HttpRequest& request) {
  if (!IsLoopbackAddress(request.remote_addr)) return false;
  if (!IsLoopbackName(HostName(request.get_header_value("Host")))) return false;
  if (request.has_header("Origin")) return false;
  const std::string fetch_site = request.get_header_value("Sec-Fetch-Site");
  return fetch_site.empty() || fetch_site == "none";  // "none": typed into the address bar
}

// Ends the request's connection with no answer at all.
void DropAnswer(HttpResponse& response) { response.drop = true; }

void HandleQuery(const HttpRequest& request, HttpResponse& response,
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
      if (context.store->Store(query.store, code_page) == StoreOutcome::kStored) {
        ++context.stats->stored;
        Log("stored " + query.store.guid);
      } else {
        ++context.stats->repeats;
        Log("already stored " + query.store.guid);
      }
      if (context.faults->TakeDropAcknowledgement()) {
        ++context.stats->dropped;
        Log("dropping the acknowledgement of " + query.store.guid);
        DropAnswer(response);
        return;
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

void HandlePage(const HttpRequest& request, HttpResponse& response,
                const RouteContext& context) {
  ++context.stats->requests;
  const FaultPlan::Decision fault = context.faults->TakeForRequest();
  if (fault.delay_ms > 0) {
    ++context.stats->delayed;
    context.faults->WaitOut(fault.delay_ms);
  }
  if (fault.refuse) {
    ++context.stats->refused;
    DropAnswer(response);
    return;
  }
  if (fault.fail_status != 0) {
    ++context.stats->failed;
    response.status = fault.fail_status;
    response.set_content("<html><body>injected failure</body></html>\n", kHtml);
    return;
  }
  HandleQuery(request, response, context);
}

// The order carries the token printed at start-up: another program on this
// machine that did not start the library cannot arm its faults.
bool CarriesFaultToken(const HttpRequest& request, const RouteContext& context) {
  return !context.fault_token.empty() && request.get_param_value_count("token") == 1 &&
         request.get_param_value("token") == context.fault_token;
}

void HandleFault(const HttpRequest& request, HttpResponse& response,
                 const RouteContext& context) {
  if (!IsLocalProgram(request) || !CarriesFaultToken(request, context)) {
    Log("fault control refused to " + request.remote_addr + " (Host \"" +
        request.get_header_value("Host") + "\", Origin \"" + request.get_header_value("Origin") +
        "\", " + (request.has_param("token") ? "wrong" : "no") + " token)");
    response.status = 403;
    return;
  }
  if (request.path == "/_fault/clear") {
    context.faults->Clear();
  } else {
    std::multimap<std::string, std::string> orders = request.params;
    orders.erase("token");
    const FaultRequest fault = ApplyFaultRequest(orders, *context.faults);
    if (!fault.error.empty()) {
      response.status = 400;
      response.set_content(fault.error + "\n", kText);
      return;
    }
    if (fault.down_ms > 0) {
      Log("port closed for " + std::to_string(fault.down_ms) + " ms");
      context.go_down(fault.down_ms);
    }
  }
  response.set_content(context.faults->Describe(), kText);
}

void HandleListing(const HttpRequest& request, HttpResponse& response,
                   const RouteContext& context) {
  int64_t offset = 0, limit = 0;
  if (!NumberParam(request, "offset", 0, 0, INT64_MAX / 2, offset) ||
      !NumberParam(request, "limit", kMaxListing, 1, kMaxListing, limit)) {
    return BadParameters(response);
  }
  const std::string view = request.get_param_value("view");
  if (view != "" && view != "readable") return BadParameters(response);
  ReportFilter filter;
  if (!RequestFilter(request, response, filter)) return;
  const auto rows = context.store->Range(filter, offset, limit, ReportStore::Order::kOldestFirst);
  response.set_content(view.empty() ? RenderReportListing(rows) : RenderReadableListing(rows),
                       "text/plain; charset=utf-8");
}

bool IsFaultControlPath(const std::string& path) {
  return path == "/_fault" || path == "/_fault/clear";
}

// Answers the request by its path.
void Route(const HttpRequest& request, HttpResponse& response,
           const RouteContext& context, const std::string& user) {
  const std::string& path = request.path;
  if (HandleErasure(request, response, context, user)) {
  } else if (IsPagePath(path, context.page_path)) {
    HandlePage(request, response, context);
  } else if (request.method == "POST") {
    // Besides the erasure's, only the triage forms are posted (HttpLimits::form_paths).
    if (!HandleGroups(request, response, context, user)) response.status = 404;
  } else if (HandleBrowsing(request, response, context)) {
  } else if (HandleMapping(request, response, context)) {
  } else if (HandleGroups(request, response, context, user)) {
  } else if (path == "/_reports") {
    HandleListing(request, response, context);
  } else if (path == "/_stats") {
    response.set_content(
        context.stats->Describe() + "reports " + std::to_string(context.store->Count()) + "\n",
        kText);
  } else if (context.fault_control && IsFaultControlPath(path)) {
    HandleFault(request, response, context);
  } else {
    response.status = 404;
  }
}

// The answer to a search that the store stopped at its time limit.
std::string SearchTooLong() {
  return "the search took too long and was stopped: narrow it (a field and value, fewer days)"
         " and try again\n";
}

}  // namespace

bool IsPagePath(const std::string& path, const std::string& page_path) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return path.size() == page_path.size() &&
         std::equal(path.begin(), path.end(), page_path.begin(),
                    [&](char a, char b) { return lower(a) == lower(b); });
}

bool IsOpenPath(const std::string& path, const RouteContext& context) {
  return IsPagePath(path, context.page_path) || (context.fault_control && IsFaultControlPath(path));
}

bool AdmitRequest(const HttpRequest& request, HttpResponse& response,
                  const RouteContext& context, std::string* user) {
  if (IsOpenPath(request.path, context)) return true;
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
  try {
    Route(request, response, context, user);
  } catch (const SearchTimedOut& stopped) {
    Log(request.path + ": " + stopped.what());
    response.status = 503;
    response.set_content(SearchTooLong(), "text/plain; charset=utf-8");
  }
}

}  // namespace reportlib
