/*
 * Builds the fixed header list for private pages, adding one more line when the page is served
 * over HTTPS.
 */
#include "http/PageHeaders.h"

namespace reportlib {

HeaderLines PrivatePageHeaders(bool over_https) {
  HeaderLines headers = {
      {"Cache-Control", "no-store"},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
      {"X-Frame-Options", "DENY"},
      {"Content-Security-Policy",
       "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
       "form-action 'self'; base-uri 'none'; frame-ancestors 'none'"},
  };
  // Browsers ignore this header over plain HTTP; 31536000 seconds is 365 days.
  if (over_https) headers.emplace_back("Strict-Transport-Security", "max-age=31536000");
  return headers;
}

}  // namespace reportlib
