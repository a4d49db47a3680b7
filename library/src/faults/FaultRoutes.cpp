#include "faults/FaultRoutes.h"

#include <iostream>
#include <map>

#include "LogLine.h"
#include "faults/FaultControl.h"
#include "text/QueryParsing.h"

namespace reportlib {
namespace {

constexpr const char* kHtml = "text/html";
constexpr const char* kText = "text/plain";

// Ends the request's connection with no answer at all.
void DropAnswer(HttpResponse& response) { response.drop = true; }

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

// The order carries the token printed at start-up: another program on this
// machine that did not start the library cannot arm its faults.
bool CarriesToken(const HttpRequest& request, const std::string& token) {
  return !token.empty() && request.get_param_value_count("token") == 1 &&
         request.get_param_value("token") == token;
}

Handler FaultControl(FaultPlan& plan, const std::string& token) {
  return [&plan, token](const HttpRequest& request, HttpResponse& response,
                        const RouteContext& context, const std::string&) {
    if (!IsLocalProgram(request) || !CarriesToken(request, token)) {
      Log("fault control refused to " + request.remote_addr + " (Host \"" +
          request.get_header_value("Host") + "\", Origin \"" + request.get_header_value("Origin") +
          "\", " + (request.has_param("token") ? "wrong" : "no") + " token)");
      response.status = 403;
      return;
    }
    if (request.path == "/_fault/clear") {
      plan.Clear();
    } else {
      std::multimap<std::string, std::string> orders = request.params;
      orders.erase("token");
      const FaultRequest fault = ApplyFaultRequest(orders, plan);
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
    response.set_content(plan.Describe(), kText);
  };
}

}  // namespace

Decorator FaultDecorator(FaultPlan& plan) {
  return [&plan](Handler page) -> Handler {
    return [&plan, page](const HttpRequest& request, HttpResponse& response,
                         const RouteContext& context, const std::string& user) {
      const FaultPlan::Decision fault = plan.TakeForRequest();
      if (fault.delay_ms > 0) {
        ++context.stats->delayed;
        plan.WaitOut(fault.delay_ms);
      }
      if (fault.refuse) {
        ++context.stats->refused;
        return DropAnswer(response);
      }
      if (fault.fail_status != 0) {
        ++context.stats->failed;
        response.status = fault.fail_status;
        response.set_content("<html><body>injected failure</body></html>\n", kHtml);
        return;
      }
      page(request, response, context, user);
      const LibraryQuery query = ParseLibraryQuery(request.target);
      if (query.kind == QueryKind::kStore && plan.TakeDropAcknowledgement()) {
        ++context.stats->dropped;
        Log("dropping the acknowledgement of " + query.store.guid);
        DropAnswer(response);
      }
    };
  };
}

RouteContext WithFaults(RouteContext context, FaultPlan& plan, std::string token) {
  context.routes = LibraryRoutes(FaultDecorator(plan));
  const Handler control = FaultControl(plan, token);
  for (const char* path : {"/_fault", "/_fault/clear"}) {
    context.routes.push_back({Method::kRead, Match::kExact, path, Access::kFaultControl, control});
  }
  context.stopping = [&plan] { plan.CancelWaits(); };
  return context;
}

}  // namespace reportlib
