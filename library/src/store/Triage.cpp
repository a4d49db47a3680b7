/*
 * Decides which changes to a group may be recorded: CheckTriage picks the rule by the action,
 * looks the value up among the states or the given users, or converts and measures a comment, and
 * answers with an empty string or the reason for refusing.
 */
#include "store/Triage.h"

#include <algorithm>

#include "text/ReadableText.h"

namespace reportlib {

const std::vector<std::string>& GroupStates() {
  static const std::vector<std::string> states = {"new", "confirmed", "fixed", "wontfix"};
  return states;
}

bool IsGroupState(const std::string& state) {
  const auto& states = GroupStates();
  return std::find(states.begin(), states.end(), state) != states.end();
}

std::string StateLabel(const std::string& state) {
  return state == "wontfix" ? "won't fix" : state;
}

std::string CheckTriage(const TriageChange& change, const std::vector<std::string>& users,
                        std::string& value) {
  value = change.value;
  if (change.action == "state") {
    if (!IsGroupState(value)) return "no such state: " + value;
  } else if (change.action == "assign") {
    // An empty value skips the lookup: it stands for nobody.
    if (!value.empty() && std::find(users.begin(), users.end(), value) == users.end()) {
      return "no such user: " + value;
    }
  } else if (change.action == "comment") {
    value = Utf8Text(value);  // a form of another charset is read as Windows-1252
    if (value.find_first_not_of(" \t\r\n") == std::string::npos) return "the comment is empty";
    // Measured after the conversion, which can lengthen the text: 2000 characters of two bytes
    // each just fit, 2001 do not.
    if (value.size() > kMaxComment) {
      return "the comment is longer than " + std::to_string(kMaxComment) + " bytes";
    }
  } else {
    return "no such change: " + change.action;
  }
  return std::string();
}

}  // namespace reportlib
