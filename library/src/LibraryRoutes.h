// What the library answers, path by path:
//   <page path>    the two queries of the upload exchange, with injected faults
//   /              HTML page of the stored reports, newest first
//   /_reports      tab-separated listing of the stored reports, oldest first
//   /_stats        request counters and the number of stored reports
//   /_fault        arm faults (loopback clients only); /_fault/clear disarms them
// Faults touch only the page path. See library/README.md for the exact API.
#pragma once

#include <functional>
#include <string>

#include "FaultPlan.h"
#include "LibraryStats.h"
#include "ReportStore.h"

namespace httplib {
class Server;
}

namespace reportlib {

// Everything the routes use; owned by the caller and outliving the server.
struct RouteContext {
  std::string page_path;
  ReportStore* store = nullptr;
  FaultPlan* faults = nullptr;
  LibraryStats* stats = nullptr;
  // Stops listening for the given milliseconds, then listens again on the same port.
  std::function<void(int)> go_down;
};

// Installs the handlers on a fresh server. The server may be replaced (the
// port is closed and reopened); the context is shared by all of them.
void InstallRoutes(httplib::Server& server, const RouteContext& context);

}  // namespace reportlib
