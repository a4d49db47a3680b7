// The fault control belongs to the test variant of the program alone:
// report_library_faults links faults/FaultSwitch.cpp, the packaged
// report_library links NoFaults.cpp, which refuses --enable-faults and the
// fault flags. Chosen when the program is linked, so no option, file or
// environment turns faults on in the package.
#pragma once

#include <memory>
#include <string>

#include "CommandLine.h"
#include "routes/LibraryRoutes.h"

namespace reportlib {

class FaultPlan;

struct FaultSwitch {
  std::shared_ptr<FaultPlan> plan;  // outlives the server
  std::string token;                // the fault control's token; "": off
  int down_ms = 0;                  // a closed port asked for at start (0: none)
};

// With --enable-faults: arms the start-up faults and gives `context` the
// faulted routes (faults/FaultRoutes.h). Throws Exception for fault flags
// that are wrong, or that this program has no faults for.
FaultSwitch SwitchFaults(const LibraryOptions& options, RouteContext& context);

}  // namespace reportlib
