// Protection of the requests that change the library (a POST from one of its
// own forms) against other sites: a web page elsewhere can make a signed-in
// browser send a form here, with its credentials, but it can neither read the
// token of a form nor send this site's Origin.
//   - Every changing form carries a token tied to the signed-in user and to a
//     secret of this process (an HMAC): it cannot be guessed, nor used by
//     another user. A restart makes a new secret; an open form is then
//     refused and has to be opened again.
//   - The request's Origin must be this library as the browser reached it
//     (scheme and Host). Under the pages' Referrer-Policy (no-referrer) a
//     browser sends "Origin: null" even for a form of the same page; then
//     Sec-Fetch-Site, which no page can set, must say "same-origin". A
//     request with neither is refused.
// Thread-safe after construction.
#pragma once

#include <string>

namespace reportlib {

class FormToken {
 public:
  // A fresh random secret.
  FormToken();
  // A given secret (tests).
  explicit FormToken(std::string secret);

  // The token of `user`'s forms: 64 hexadecimal digits.
  std::string For(const std::string& user) const;
  // Whether `token` is `user`'s (compared in constant time).
  bool Accepts(const std::string& user, const std::string& token) const;

 private:
  std::string secret_;
};

// Whether a request comes from a page of the library reached at `host` (the
// Host header) over HTTPS or plain HTTP: its Origin names it
// ("http://127.0.0.1:8080"), or it is "null" or absent and `fetch_site`
// (the Sec-Fetch-Site header) is "same-origin".
bool IsSameOrigin(const std::string& origin, const std::string& host, bool over_https,
                  const std::string& fetch_site = std::string());

}  // namespace reportlib
