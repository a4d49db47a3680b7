/*
 * Words an erasure scope for the log: a report or group by its number, a moment as given, an
 * e-mail scope by its kind alone.
 */
#include "store/Erasure.h"

namespace reportlib {

std::string EraseScope::Describe() const {
  switch (kind) {
    case Kind::kReport:
      return "report " + std::to_string(report);
    case Kind::kEmail:
      return "one playtester's reports (by e-mail address)";
    case Kind::kGroup:
      return "the reports of group " + std::to_string(group);
    case Kind::kReceivedBefore:
      return "reports received before " + before + " UTC";
  }
  return std::string();
}

}  // namespace reportlib
