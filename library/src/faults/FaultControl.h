// Reading a fault-control request ("/_fault?refuse=2&delay=3000") into the
// fault plan. Every parameter is checked before any fault changes, so a bad
// request changes nothing. Pure apart from the plan it arms.
#pragma once

#include <map>
#include <string>

#include "faults/FaultPlan.h"

namespace reportlib {

struct FaultRequest {
  std::string error;  // empty when the parameters were all understood
  int down_ms = 0;    // a closed port was asked for this long (0: not asked)
};

// A fresh secret for the fault control: 32 hexadecimal digits from the
// system's random source. The library prints it at start-up for the harness
// that started it; every order must carry it.
std::string NewFaultToken();

// Parameters (decoded): refuse=N, fail=N, status=S (with fail; 200-599,
// default 500), delay=D (ms), delay_count=N (with delay; default every
// request), drop_ack=N, down=M (ms). A count N is a number or "all".
FaultRequest ApplyFaultRequest(const std::multimap<std::string, std::string>& params,
                               FaultPlan& plan);

}  // namespace reportlib
