// The packaged program's FaultSwitch.h: no fault control at all.
#include "FaultSwitch.h"
#include "core/Exception.h"

namespace reportlib {

FaultSwitch SwitchFaults(const LibraryOptions& options, RouteContext&) {
  if (options.fault_control || !options.faults.empty()) {
    throw Exception(
        "(main) this report_library has no fault control: the tests' report_library_faults has");
  }
  return {};
}

}  // namespace reportlib
