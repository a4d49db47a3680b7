#include "LibraryRoutes.h"

#include <httplib.h>

#include <iostream>

#include "ConnectionDrop.h"
#include "FaultControl.h"
#include "QueryParsing.h"
#include "ReportViews.h"

namespace reportlib {
namespace {

constexpr const char* kHtml = "text/html";
constexpr const char* kText = "text/plain";

std::string AnswerPage(bool yes) {
  return std::string("<html><body>") + (yes ? "!true!" : "!false!") + "</body></html>\n";
}

void Log(const std::string& line) { std::cerr << "report_library: " << line << std::endl; }

bool IsLoopback(const std::string& address) {
  return address.rfind("127.", 0) == 0 || address == "::1" || address.rfind("::ffff:127.", 0) == 0;
}

// Ends the request's connection with no answer at all. httplib still writes
// its response afterwards, into a socket that is already shut down.
void DropAnswer(const httplib::Request& request, httplib::Response& response) {
  if (!DropConnection(request.local_addr, request.local_port, request.remote_addr,
                      request.remote_port)) {
    Log("could not find the connection to drop; answering instead");
  }
  response.status = 500;
}

void HandleQuery(const httplib::Request& request, httplib::Response& response,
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
      if (context.store->Store(query.store) == StoreOutcome::kStored) {
        ++context.stats->stored;
        Log("stored " + query.store.guid);
      } else {
        ++context.stats->repeats;
        Log("already stored " + query.store.guid);
      }
      if (context.faults->TakeDropAcknowledgement()) {
        ++context.stats->dropped;
        Log("dropping the acknowledgement of " + query.store.guid);
        DropAnswer(request, response);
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

void HandlePage(const httplib::Request& request, httplib::Response& response,
                const RouteContext& context) {
  ++context.stats->requests;
  const FaultPlan::Decision fault = context.faults->TakeForRequest();
  if (fault.delay_ms > 0) {
    ++context.stats->delayed;
    context.faults->WaitOut(fault.delay_ms);
  }
  if (fault.refuse) {
    ++context.stats->refused;
    DropAnswer(request, response);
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

void HandleFault(const httplib::Request& request, httplib::Response& response,
                 const RouteContext& context) {
  if (!IsLoopback(request.remote_addr)) {
    response.status = 403;
    return;
  }
  if (request.path == "/_fault/clear") {
    context.faults->Clear();
  } else {
    const FaultRequest fault = ApplyFaultRequest(request.params, *context.faults);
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

}  // namespace

void InstallRoutes(httplib::Server& server, const RouteContext& context) {
  server.Get(".*", [context](const httplib::Request& request, httplib::Response& response) {
    const std::string& path = request.path;
    if (path == context.page_path) {
      HandlePage(request, response, context);
    } else if (path == "/") {
      response.set_content(RenderReportPage(context.store->All()), "text/html; charset=utf-8");
    } else if (path == "/_reports") {
      response.set_content(RenderReportListing(context.store->All()), kText);
    } else if (path == "/_stats") {
      response.set_content(
          context.stats->Describe() + "reports " + std::to_string(context.store->Count()) + "\n",
          kText);
    } else if (path == "/_fault" || path == "/_fault/clear") {
      HandleFault(request, response, context);
    } else {
      response.status = 404;
    }
  });
  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& response, std::exception_ptr error) {
        std::string message = "unknown error";
        try {
          std::rethrow_exception(error);
        } catch (const std::exception& e) {
          message = e.what();
        } catch (...) {
        }
        Log(message);
        response.status = 500;
        response.set_content(message + "\n", kText);
      });
}

}  // namespace reportlib
