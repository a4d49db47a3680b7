// How the kit's enums read in a failed expectation: by name, not number.
#pragma once

#include <ostream>

#include "ZarnicClient.h"
#include "core/DeliveryRules.h"

namespace zarnic {

inline void PrintTo(Verdict verdict, std::ostream* out) { *out << VerdictName(verdict); }

inline void PrintTo(Action action, std::ostream* out) {
  const char* const names[] = {"delivered", "give up", "in doubt", "offer again", "reconnect"};
  *out << names[static_cast<int>(action)];
}

}  // namespace zarnic
