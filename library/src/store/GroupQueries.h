// Reading the groups (ReportGroups.h): the list, newest activity first, whole
// or for the reports that pass a filter, and one group with its reports and
// history. The whole list reads the counts and times kept beside each group,
// never the reports, so it costs the same at a million reports as at ten.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/ReportFields.h"
#include "store/ReportFilter.h"
#include "store/ReportStore.h"

namespace reportlib {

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

// The groups with a report that passes `filter` (all groups with reports
// when it is empty), in `state` when that is not "", newest report first;
// `limit` of them after `offset`.
GroupListing ListGroups(ReportStore& store, const ReportFilter& filter, const std::string& state,
                        int64_t offset, int64_t limit);

// One group (also one left without reports); false when there is none.
bool FindGroup(ReportStore& store, int64_t id, GroupSummary& group);

// A group's newest reports, at most `limit`, after skipping `offset`.
std::vector<StoredReport> GroupReports(ReportStore& store, int64_t id, int64_t offset,
                                       int64_t limit);

struct GroupEvent {
  std::string at;    // UTC
  std::string user;  // "" for the library itself (a regression)
  std::string kind;  // "state", "assignee", "comment", "regression"
  std::string value;
};

// The group's history, oldest first.
std::vector<GroupEvent> GroupHistory(ReportStore& store, int64_t id);

}  // namespace reportlib
