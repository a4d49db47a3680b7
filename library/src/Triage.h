// A group's triage: its state (new, confirmed, fixed, won't fix), its
// assignee (a user of the users file, or nobody) and comments. Every change
// is a row of the group's history with who made it and when; a report that
// arrives in a fixed group reopens it (ReportGroups.h) and marks it as a
// regression until someone sets its state again.
//
// Changes come as POST forms from a signed-in user's browser. A page of
// another site could make that browser send one, so a change is taken only
// when its Origin names this library and its form carries the token of the
// user it comes from: an HMAC of the user's name under a server secret that
// lives in a file of its own (mode 0600), so no other site can know it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ReportStore.h"

namespace reportlib {

// The states as stored and sent ("new", "confirmed", "fixed", "wontfix").
const std::vector<std::string>& GroupStates();
bool IsGroupState(const std::string& state);
// The state as people read it ("won't fix").
std::string StateLabel(const std::string& state);

// Longest comment taken, in bytes.
constexpr size_t kMaxComment = 4000;

// The server secret in `path`: read when the file exists, else 32 random
// bytes written as hexadecimal into a new file only its owner may read.
// Throws Exception when it cannot be read or made.
std::string LoadOrCreateSecret(const std::string& path);

class FormTokens {
 public:
  explicit FormTokens(std::string secret) : secret_(std::move(secret)) {}
  // The token of `user`'s forms: 64 hexadecimal digits.
  std::string For(const std::string& user) const;
  // Whether `token` is `user`'s, compared in constant time.
  bool Check(const std::string& user, const std::string& token) const;

 private:
  std::string secret_;
};

// Whether a changing request comes from the library's own pages: its Origin
// is this library as the browser reached it (the Host it names, over HTTP or
// HTTPS) and, when the browser says, the request is same-origin.
bool FromOwnPage(const std::string& origin, const std::string& host,
                 const std::string& fetch_site);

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
