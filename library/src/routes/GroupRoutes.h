// The paths of the groups (ReportGroups.h, GroupPages.h):
//   GET  /_groups        the groups, newest activity first; the report list's
//                        filters, state=STATE, page=N; format=json
//   GET  /_groups/<id>   one group; format=json
//   POST /_groups/<id>   a triage change (Triage.h) from a signed-in user's
//                        form: action=state|assign|comment, value=..., token=...
//                        Taken only with the library's own Origin and the
//                        user's token (else 403), answered 303 to the page.
// Without a users file nobody can make a change: there is nobody to name in
// the history, and any program on this machine could send one.
#pragma once

#include <string>

#include "routes/LibraryRoutes.h"

namespace reportlib {

// `user` is who signed in ("" without a users file). A path under
// /_groups/ that names no group's number answers 404, as one with no route.
void HandleGroupList(const HttpRequest& request, HttpResponse& response,
                     const RouteContext& context);
void HandleGroupPage(const HttpRequest& request, HttpResponse& response,
                     const RouteContext& context, const std::string& user);
void HandleGroupChange(const HttpRequest& request, HttpResponse& response,
                       const RouteContext& context, const std::string& user);

}  // namespace reportlib
