// The headers of every answer on a private path (AccessGate.h): the pages
// hold names and e-mail addresses, and the page path, a key, sits in their
// URLs. So nothing is cached or sent on as a referrer, no page is framed by
// another site, content types are taken as sent, and the pages run only the
// library's own script and stylesheet (no inline script or style). Over
// HTTPS, browsers are told to come back over HTTPS only.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace reportlib {

using HeaderLines = std::vector<std::pair<std::string, std::string>>;

HeaderLines PrivatePageHeaders(bool over_https);

}  // namespace reportlib
