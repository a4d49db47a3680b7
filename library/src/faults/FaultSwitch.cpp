// The test variant's FaultSwitch.h.
#include "FaultSwitch.h"

#include <map>

#include "core/Exception.h"
#include "faults/FaultControl.h"
#include "faults/FaultRoutes.h"

namespace reportlib {

// Passes the start options through the same checks as a control request.
FaultSwitch SwitchFaults(const LibraryOptions& options, RouteContext& context) {
  if (!options.fault_control) return {};  // ParseCommandLine refuses fault flags without it
  FaultSwitch faults{std::make_shared<FaultPlan>(), NewFaultToken()};
  const FaultRequest start = ApplyFaultRequest(
      std::multimap<std::string, std::string>(options.faults.begin(), options.faults.end()),
      *faults.plan);
  // Thrown before the context is replaced, so bad options leave it as it was.
  if (!start.error.empty()) throw Exception("(main) " + start.error);
  faults.down_ms = start.down_ms;
  // The context refers to the plan without owning it; the shared pointer in the result keeps it
  // alive.
  context = WithFaults(std::move(context), *faults.plan, faults.token);
  return faults;
}

}  // namespace reportlib
