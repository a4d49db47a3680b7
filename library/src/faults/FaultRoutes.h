// The test variant's routes (report_library_faults, the library tests): the
// library's table with its page wrapped in the faults of a FaultPlan, and
// the fault control that arms them:
//   /_fault        arm faults (FaultControl.h); /_fault/clear disarms them.
//                  Only for programs on this machine (no browser page: a
//                  foreign Host, an Origin is refused), and only with the
//                  token printed at start-up (?token=...); else 403.
// Faults touch only the page path. The packaged report_library links none
// of this: there /_fault is a private path with no route.
#pragma once

#include <string>

#include "faults/FaultPlan.h"
#include "routes/LibraryRoutes.h"

namespace reportlib {

// The page's handler behind the faults of `plan`: a delay first, then a
// refusal (no answer) or a failure (`status`, "injected failure"); after a
// store, a dropped acknowledgement.
Decorator FaultDecorator(FaultPlan& plan);

// `context` serving the library's routes with the faults of `plan`, the
// fault control taking orders with `token` (none while it is empty), and
// the delays cut short when the server stops. `plan` outlives the server.
RouteContext WithFaults(RouteContext context, FaultPlan& plan, std::string token);

}  // namespace reportlib
