// A group's triage: its state (new, confirmed, fixed, won't fix), its
// assignee (a user of the users file, or nobody) and comments. Every change
// is a row of the group's history with who made it and when; a report that
// arrives in a fixed group reopens it (ReportGroups.h) and marks it as a
// regression until someone sets its state again.
//
// Changes come as POST forms from a signed-in user's browser, taken only
// from the library's own pages with the user's form token (FormToken.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/ReportStore.h"

namespace reportlib {

// The states as stored and sent ("new", "confirmed", "fixed", "wontfix").
const std::vector<std::string>& GroupStates();
bool IsGroupState(const std::string& state);
// The state as people read it ("won't fix").
std::string StateLabel(const std::string& state);

// Longest comment taken, in bytes.
constexpr size_t kMaxComment = 4000;

struct TriageChange {
  std::string action;  // "state", "assign" or "comment"
  std::string value;
};

// Applies a change made by `user` to group `group`; `users` are those the
// assignee may be. Returns "" when applied, else why it was not (nothing
// changes): an unknown group, state or user, an empty or too long comment.
std::string ApplyTriage(ReportStore& store, int64_t group, const std::string& user,
                        const TriageChange& change, const std::vector<std::string>& users);

}  // namespace reportlib
