// What reading the groups (ReportGroups.h) gives: a group's line in the list
// and its history. The store reads them (ReportStore::ListGroups, FindGroup,
// GroupReports, GroupHistory); the whole list reads the counts and times kept
// beside each group, never the reports, so it costs the same at a million
// reports as at ten.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/ReportFields.h"
#include "store/StoredReport.h"

namespace reportlib {

// Playtesters named on a group's line.
constexpr int64_t kTestersNamed = 3;

struct GroupSummary {
  int64_t id = 0;
  int64_t count = 0;     // its reports
  int64_t matching = 0;  // of them, those that pass the list's filter
  std::string first_at, last_at;  // UTC, "YYYY-MM-DD HH:MM:SS.SSS"
  std::string state = "new";
  std::string assignee;  // "" for nobody
  int64_t regression = 0;  // the report that reopened it when fixed; 0: none
  std::vector<ReportField> fields;  // the group fields and their values
  bool has_place = false;
  double place[3] = {0, 0, 0};
  int64_t testers = 0;                 // playtesters
  std::vector<std::string> tester_emails;  // the first few, as received
  StoredReport sample;                 // its newest report
};

struct GroupListing {
  int64_t groups = 0;  // groups that pass, in all
  std::vector<GroupSummary> rows;
};

struct GroupEvent {
  std::string at;    // UTC
  std::string user;  // "" for the library itself (a regression)
  std::string kind;  // "state", "assignee", "comment", "regression"
  std::string value;
};

}  // namespace reportlib
