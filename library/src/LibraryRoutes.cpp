#include "LibraryRoutes.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdint>
#include <iostream>

#include "BrowseRoutes.h"
#include "ConnectionDrop.h"
#include "FaultControl.h"
#include "QueryParsing.h"
#include "ReportViews.h"
#include "RouteParams.h"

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

bool IsLoopback(const std::string& address) {
  return address.rfind("127.", 0) == 0 || address == "::1" || address.rfind("::ffff:127.", 0) == 0;
}

// "localhost" or a loopback address written as one (never a name that merely starts like one).
bool IsLoopbackName(const std::string& host) {
  if (host == "localhost") return true;
  in_addr v4;
  in6_addr v6;
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

// The host part of a Host header: "127.0.0.1:8080" -> "127.0.0.1", "[::1]:80" -> "::1".
std::string HostName(const std::string& header) {
  if (!header.empty() && header[0] == '[') {
    const size_t close = header.find(']');
    return close == std::string::npos ? std::string() : header.substr(1, close - 1);
  }
  return header.substr(0, header.find(':'));
}

// The fault control takes orders only from programs on this machine that
// name it as this machine. A web page cannot pass: its requests carry an
// Origin or a cross-site Sec-Fetch-Site, and a page that rebinds its own
// name to 127.0.0.1 still sends that name as the Host.
bool IsLocalProgram(const httplib::Request& request) {
  if (!IsLoopback(request.remote_addr)) return false;
  if (!IsLoopbackName(HostName(request.get_header_value("Host")))) return false;
  if (request.has_header("Origin")) return false;
  const std::string fetch_site = request.get_header_value("Sec-Fetch-Site");
  return fetch_site.empty() || fetch_site == "none";  // "none": typed into the address bar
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

// The order carries the token printed at start-up: another program on this
// machine that did not start the library cannot arm its faults.
bool CarriesFaultToken(const httplib::Request& request, const RouteContext& context) {
  return !context.fault_token.empty() && request.get_param_value_count("token") == 1 &&
         request.get_param_value("token") == context.fault_token;
}

void HandleFault(const httplib::Request& request, httplib::Response& response,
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

void HandleListing(const httplib::Request& request, httplib::Response& response,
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

}  // namespace

bool IsPagePath(const std::string& path, const std::string& page_path) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return path.size() == page_path.size() &&
         std::equal(path.begin(), path.end(), page_path.begin(),
                    [&](char a, char b) { return lower(a) == lower(b); });
}

void InstallRoutes(httplib::Server& server, const RouteContext& context) {
  server.Get(".*", [context](const httplib::Request& request, httplib::Response& response) {
    const std::string& path = request.path;
    if (IsPagePath(path, context.page_path)) {
      HandlePage(request, response, context);
    } else if (HandleBrowsing(request, response, context)) {
    } else if (path == "/_reports") {
      HandleListing(request, response, context);
    } else if (path == "/_stats") {
      response.set_content(
          context.stats->Describe() + "reports " + std::to_string(context.store->Count()) + "\n",
          kText);
    } else if (context.fault_control && (path == "/_fault" || path == "/_fault/clear")) {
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
