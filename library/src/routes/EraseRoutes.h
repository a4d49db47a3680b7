// Erasing reports on a playtester's request, and what they are owed first:
//   GET  /_erase?report=N     a confirmation page that says how many reports
//   GET  /_erase?email=ADDR   will go (format=json: {"count": N}); it changes
//   GET  /_erase?group=ID     nothing. Its form is there only for a signed-in
//                             user (a users file): an erasure names who made it.
//   POST /_erase              the erasure, from that page's form: the same
//                             scope, the form token of the signed-in user
//                             and this library's Origin (FormToken.h), else
//                             403 (always 403 without a users file). The log
//                             says who, when and how many, never what was
//                             erased.
//   GET  /_access?email=ADDR  every report of that playtester as one JSON
//                             document, for an access request.
#pragma once

#include <string>

#include "routes/LibraryRoutes.h"

namespace reportlib {

// `user` is who signed in ("" without a users file: nobody may erase).
void HandleEraseConfirmation(const HttpRequest& request, HttpResponse& response,
                             const RouteContext& context, const std::string& user);
void HandleErase(const HttpRequest& request, HttpResponse& response, const RouteContext& context,
                 const std::string& user);
void HandlePlaytesterReports(const HttpRequest& request, HttpResponse& response,
                             const RouteContext& context);

}  // namespace reportlib
