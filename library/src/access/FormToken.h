// Protection of the requests that change the library (a POST from one of its
// own forms: an erasure, a group's triage) against other sites: a web page
// elsewhere can make a signed-in browser send a form here, with its
// credentials, but it can neither read the token of a form nor send this
// site's Origin.
//   - Every changing form carries a token tied to the signed-in user and to a
//     server secret (an HMAC): it cannot be guessed, nor used by another
//     user. The secret lives in a file of its own beside the database (mode
//     0600), so that a form left open survives a restart.
//   - The request's Origin must be this library as the browser reached it
//     (IsSameOrigin).
// Thread-safe after construction.
#pragma once

#include <string>

namespace reportlib {

// The server secret in `path`: read when the file exists, else 32 random
// bytes written as hexadecimal into a new file only its owner may read.
// Throws Exception when it cannot be read or made.
std::string LoadOrCreateSecret(const std::string& path);

class FormToken {
 public:
  explicit FormToken(std::string secret) : secret_(std::move(secret)) {}

  // The token of `user`'s forms: 64 hexadecimal digits.
  std::string For(const std::string& user) const;
  // Whether `token` is `user`'s (compared in constant time).
  bool Accepts(const std::string& user, const std::string& token) const;

 private:
  std::string secret_;
};

// Whether a changing request comes from a page of the library reached at
// `host` (the Host header): its Origin names it over HTTP or HTTPS
// ("http://127.0.0.1:8080"; a proxy may end the HTTPS), or it is "null" or
// absent and `fetch_site` (Sec-Fetch-Site, which no page can set) is
// "same-origin". When the browser sends Sec-Fetch-Site, it must be
// "same-origin" in any case.
bool IsSameOrigin(const std::string& origin, const std::string& host,
                  const std::string& fetch_site);

}  // namespace reportlib
