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

// Checks a change before any store applies it (ReportStore::ApplyTriage):
// `users` are those the assignee may be. Returns "" when it may be applied,
// with in `value` what is recorded (a comment as UTF-8 text), else why not:
// an unknown action, state or user, an empty or too long comment.
std::string CheckTriage(const TriageChange& change, const std::vector<std::string>& users,
                        std::string& value);

}  // namespace reportlib
