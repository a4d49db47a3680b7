/*
 * Lists report groups, shows one group with its reports and history, and takes triage changes to
 * it. Both reading handlers fill a view from the store and then render that same view as JSON or
 * HTML. A group's page carries a form token made for the signed-in user; the form posts back to
 * the same path, where the change handler checks user, origin and token before the store is asked
 * to change anything. A change that succeeds leads the browser back to the page.
 */
#include "routes/GroupRoutes.h"

#include <iostream>

#include "LogLine.h"
#include "access/FormToken.h"
#include "render/GroupPages.h"
#include "routes/RouteParams.h"
#include "store/Triage.h"

namespace reportlib {
namespace {

constexpr int64_t kGroupsPerPage = 50;
constexpr int64_t kReportsOnGroupPage = 50;

// The id of "/_groups/<id>"; false when the path is not one.
bool GroupIdOf(const std::string& path, int64_t& id) {
  // What follows the prefix must be digits only: "/_groups/12" gives 12, while "/_groups/",
  // "/_groups/0" and "/_groups/12/x" are refused.
  const std::string prefix = "/_groups/";
  return path.compare(0, prefix.size(), prefix) == 0 &&
         ReadNumber(path.substr(prefix.size()), 1, INT64_MAX / 2, id);
}

// The answer of a path with no route.
void NoSuchPath(HttpResponse& response) { response.status = 404; }

// Takes a field only when it was sent exactly once, so that no copy of a repeated field is picked
// silently. `once` tells an empty value from a missing or repeated one, which both come back as
// "".
std::string OneField(const std::multimap<std::string, std::string>& fields, const char* name,
                     bool& once) {
  once = fields.count(name) == 1;
  return once ? fields.find(name)->second : std::string();
}

}  // namespace

void HandleGroupList(const HttpRequest& request, HttpResponse& response,
                     const RouteContext& context) {
  GroupListView view;
  if (!RequestFilter(request, response, view.filter)) return;
  view.state = request.get_param_value("state");
  if (!view.state.empty() && !IsGroupState(view.state)) {
    return BadParameters(response, "state is one of new, confirmed, fixed, wontfix");
  }
  view.per_page = kGroupsPerPage;
  // The upper bound keeps the offset below, (page - 1) * 50, within int64_t. Page 3 skips 100
  // groups.
  if (!NumberParam(request, "page", 1, 1, INT64_MAX / kGroupsPerPage, view.page)) {
    return BadParameters(response, "no such page");
  }
  view.grouping_complete = context.store->GroupingProgress().complete;
  view.listing = context.store->ListGroups(view.filter, view.state,
                                           (view.page - 1) * kGroupsPerPage, kGroupsPerPage);
  // An empty first page is a proper answer, as when a filter fits nothing; only a later page
  // without rows is refused.
  if (view.page > 1 && view.listing.rows.empty()) return BadParameters(response, "no such page");
  if (WantsJson(request)) return response.set_content(JsonGroupList(view), kJsonType);
  response.set_content(RenderGroupList(view), kHtmlType);
}

void HandleGroupPage(const HttpRequest& request, HttpResponse& response,
                     const RouteContext& context, const std::string& user) {
  int64_t id = 0;
  if (!GroupIdOf(request.path, id)) return NoSuchPath(response);
  GroupPageView view;
  if (!context.store->FindGroup(id, view.group)) {
    return AnswerLine(response, 404, "no group " + std::to_string(id));
  }
  view.reports = context.store->GroupReports(id, 0, kReportsOnGroupPage);
  view.history = context.store->GroupHistory(id);
  view.launch = context.launch;
  // The view gets either the reason why it is read-only or what its forms need, never both.
  // HandleGroupChange tests the same condition again, because a POST can arrive without this page
  // having been opened.
  if (context.access == nullptr || !context.access->has_users_file() || context.forms == nullptr) {
    view.read_only_reason =
        "Triage needs users: start the library with --users FILE, so that every change names "
        "who made it.";
  } else {
    view.user = user;
    // Bound to the name signed in now: HandleGroupChange checks the token against the name signed
    // in when the form is sent.
    view.token = context.forms->For(user);
    view.users = context.access->UserNames();
  }
  if (WantsJson(request)) return response.set_content(JsonGroupPage(view), kJsonType);
  // The forms post to this page: the browser names the library in their
  // Origin only when the page's referrer policy lets it, and never to others.
  response.set_header("Referrer-Policy", "same-origin");
  response.set_content(RenderGroupPage(view), kHtmlType);
}

void HandleGroupChange(const HttpRequest& request, HttpResponse& response,
                       const RouteContext& context, const std::string& user) {
  int64_t id = 0;
  if (!GroupIdOf(request.path, id)) return NoSuchPath(response);
  // The refusals come before the store is touched, and the later steps rely on this one:
  // `context.forms` and `context.access` are used below without another null check.
  if (context.access == nullptr || !context.access->has_users_file() || context.forms == nullptr ||
      user.empty()) {
    return AnswerLine(response, 403,
                  "triage needs signed-in users: start the library with --users FILE");
  }
  if (!IsSameOrigin(request.get_header_value("Origin"), request.get_header_value("Host"),
                    request.get_header_value("Sec-Fetch-Site"))) {
    Log("triage change refused to " + user + " from " + request.remote_addr +
        ": not from the library's own page (Origin \"" + request.get_header_value("Origin") + "\")");
    return AnswerLine(response, 403, "a change is taken only from the library's own pages");
  }
  // Read as a browser sends them (application/x-www-form-urlencoded).
  const auto fields = ReadQueryParams(request.body);
  bool token_once = false, action_once = false, value_once = false;
  const std::string token = OneField(fields, "token", token_once);
  // The name comes from the access gate, not from the form, so the history names who really signed
  // in.
  if (!token_once || !context.forms->Accepts(user, token)) {
    Log("triage change refused to " + user + " from " + request.remote_addr +
        ": no valid form token");
    return AnswerLine(response, 403, "the form is not this user's: open the group's page again");
  }
  TriageChange change;
  change.action = OneField(fields, "action", action_once);
  change.value = OneField(fields, "value", value_once);
  // Only "assign" may come without a value; ApplyTriage then receives an empty one.
  if (!action_once || (!value_once && change.action != "assign")) {
    return BadParameters(response, "a change is action=state|assign|comment and its value");
  }
  const std::string error =
      context.store->ApplyTriage(id, user, change, context.access->UserNames());
  // ApplyTriage reports failure by its text alone, "" meaning success. A text that begins with "no
  // group" becomes 404 and other texts 400, so rewording that message in the store would change
  // the status here.
  if (error.rfind("no group", 0) == 0) return AnswerLine(response, 404, error);
  if (!error.empty()) return BadParameters(response, error);
  Log(user + " changed group " + std::to_string(id) + ": " + change.action);
  // A 303 makes the browser fetch the page with GET, so reloading it does not send the change a
  // second time.
  response.status = 303;
  response.set_header("Location", "/_groups/" + std::to_string(id));
  response.set_content("changed\n", kTextType);
}

}  // namespace reportlib
