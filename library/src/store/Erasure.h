// Which reports an erasure takes: one report, everything of one playtester
// (by e-mail address), every report of one group, or every report received
// before a moment (keeping reports for a number of days). A store reads a
// scope as one condition on its reports, so that counting, exporting and
// erasing it read the same rows; the erasure itself is one transaction that
// takes every row derived from the reports with them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace reportlib {

struct EraseScope {
  enum class Kind { kReport, kEmail, kGroup, kReceivedBefore };
  Kind kind = Kind::kReport;
  int64_t report = 0;   // kReport: its number
  std::string email;    // kEmail: the address, ASCII case ignored
  int64_t group = 0;    // kGroup: its id (ReportGroups.h)
  std::string before;   // kReceivedBefore: "YYYY-MM-DD HH:MM:SS.SSS", UTC

  static EraseScope Report(int64_t sequence) {
    EraseScope scope;
    scope.kind = Kind::kReport;
    scope.report = sequence;
    return scope;
  }
  static EraseScope Email(std::string address) {
    EraseScope scope;
    scope.kind = Kind::kEmail;
    scope.email = std::move(address);
    return scope;
  }
  static EraseScope Group(int64_t id) {
    EraseScope scope;
    scope.kind = Kind::kGroup;
    scope.group = id;
    return scope;
  }
  static EraseScope ReceivedBefore(std::string moment) {
    EraseScope scope;
    scope.kind = Kind::kReceivedBefore;
    scope.before = std::move(moment);
    return scope;
  }

  // How the log names the scope: never the address or anything erased.
  std::string Describe() const;
};

}  // namespace reportlib
