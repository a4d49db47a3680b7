// A route: which method, which path, who may call it and what answers.
// The library's table is LibraryRoutes() (LibraryRoutes.cpp), read top to
// bottom: the first row that fits a request answers it; none: 404.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "http/HttpMessages.h"

namespace reportlib {

struct RouteContext;

enum class Method {
  kRead,  // GET and HEAD
  kForm,  // POST with a form (the server reads a body only on HttpLimits::form_paths)
  kAny,
};

enum class Match {
  kExact,
  kPrefix,
  kPagePath,  // the page path of RouteContext, without regard to ASCII case (IsPagePath)
};

// Who may call a route. AdmitRequest lets an open route through and asks the
// access gate (AccessGate.h) for every other, and for a path with no route.
enum class Access {
  kOpen,          // anyone: gateways send no credentials
  kPrivate,       // whom the access gate admits
  kForm,          // private, and the handler takes only the library's own form:
                  // its Origin and the signed-in user's token (FormToken.h)
  kFaultControl,  // no credentials; the handler takes only programs on this
                  // machine with the start-up token (faults/, test variant only)
};

// `user`: who signed in ("" without a users file).
using Handler = std::function<void(const HttpRequest&, HttpResponse&, const RouteContext&,
                                   const std::string& user)>;
// Wraps a handler in another (the test variant's faults around the page).
using Decorator = std::function<Handler(Handler)>;

struct Route {
  Method method;
  Match match;
  std::string path;  // unused for Match::kPagePath
  Access access;
  Handler handler;
};

using RouteTable = std::vector<Route>;

// The page path of a request names the library's page: compared without
// regard to ASCII case, as the studio's web server does, so a gateway that
// saved its library URL in lower case reaches the page too.
bool IsPagePath(const std::string& path, const std::string& page_path);

// The first route of `routes` that fits the method and path; null: none.
const Route* FindRoute(const RouteTable& routes, const std::string& method, const std::string& path,
                       const std::string& page_path);

}  // namespace reportlib
