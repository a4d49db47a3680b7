// The pages of the groups (ReportGroups.h), HTML and JSON:
//   the list    newest activity first: each group's state, assignee, count,
//               first and last time, playtesters, fields and a sample
//               report; the report list's filters, and a link back to the
//               reports themselves (the same filter, unfolded)
//   a group     its fields and place, its triage with the forms that change
//               it and a link to erase it (for a signed-in user), its
//               history and newest reports;
//               a regression is said at the top
// Pure functions; every text from a report or a user is escaped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/GroupQueries.h"
#include "store/PlayHere.h"
#include "store/ReportFilter.h"

namespace reportlib {

struct GroupListView {
  ReportFilter filter;
  std::string state;  // "" for every state
  int64_t page = 1;
  int64_t per_page = 50;
  GroupListing listing;
  bool grouping_complete = true;  // false while older reports are being grouped
};

// The list's own URL for another page, filter and state kept.
std::string GroupListLink(const GroupListView& view, int64_t page);

std::string RenderGroupList(const GroupListView& view);
// {"count": groups that pass, "page", "per_page", "grouping_complete",
//  "groups": [group objects]}
std::string JsonGroupList(const GroupListView& view);

struct GroupPageView {
  GroupSummary group;
  std::vector<StoredReport> reports;  // its newest
  std::vector<GroupEvent> history;
  // The forms are shown only with a token: a signed-in user may change.
  std::string user;
  std::string token;
  std::vector<std::string> users;  // whom it may be assigned to
  std::string read_only_reason;    // why there are no forms, when there are none
  LaunchFields launch;
};

std::string RenderGroupPage(const GroupPageView& view);
// {"group": group object, "history": [...], "reports": [report objects]}
std::string JsonGroupPage(const GroupPageView& view);

}  // namespace reportlib
