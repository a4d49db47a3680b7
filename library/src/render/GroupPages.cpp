/*
 * Turns view structs that the caller has filled into the HTML and JSON answers for the list of
 * groups and for a single group. The helpers in the unnamed namespace come in two kinds: those
 * that return std::string give plain text or JSON, and plain text must still pass through Text()
 * once on its way into a page; those that return Html are finished markup. The list and the single
 * page share the badge, tester, field and sample helpers, and both JSON answers share JsonGroup,
 * so a change there shows in both places. Paging links go through GroupListLink, which keeps
 * filter and state.
 */
#include "render/GroupPages.h"

#include <cstdio>

#include "render/Html.h"
#include "render/ReportExport.h"
#include "render/ReportViews.h"
#include "store/Triage.h"

namespace reportlib {
namespace {

// Parts of the sample report shown on a group's line.
constexpr size_t kSampleParts = 6;

// Joins the fields with a middle dot (the UTF-8 bytes C2 B7). A field with no value reads
// "(none)", so its name does not run into the next one: map "Keep" and an empty build give "map
// Keep · build (none)". The result is not escaped; the callers do that.
std::string FieldsText(const std::vector<ReportField>& fields) {
  std::string text;
  for (const ReportField& field : fields) {
    text += (text.empty() ? "" : " \xC2\xB7 ") + field.name + " " +
            (field.value.empty() ? "(none)" : field.value);
  }
  return text;
}

// The sample as one line of plain text, its parts joined with "; ". Sequence 0 stands for no
// report and gives an empty text. A part that is no field has its whole text in `name`.
std::string SampleText(const StoredReport& report) {
  if (report.sequence == 0) return std::string();
  std::string text;
  size_t shown = 0;
  for (const ReportPart& part : ReportParts(TextOf(report).report)) {
    // The count is compared before it is raised, so this is reached at the seventh part: a report
    // of exactly six parts gets no ellipsis, one of seven shows six and the ellipsis.
    if (shown++ == kSampleParts) return text + " \xE2\x80\xA6";
    text += (text.empty() ? "" : "; ") + (part.is_field ? part.name + ": " + part.value : part.name);
  }
  return text;
}

// The raw state ends the CSS class name, so the stylesheet can tell states apart, while people
// read its label. `regression` holds a report's number, and 0 means there is none.
Html StateBadge(const GroupSummary& group) {
  Html html = "<span class=\"state state-" + Text(group.state) + "\">" +
              Text(StateLabel(group.state)) + "</span>";
  if (group.regression != 0) html += " <span class=\"regression-badge\">regression</span>";
  return html;
}

// The number of testers, then the addresses at hand: 5 testers with two addresses read "5 (a, b,
// …)", and 0 testers with none read "0". Plain text, escaped by the callers.
std::string Testers(const GroupSummary& group) {
  std::string names;
  for (const std::string& email : group.tester_emails) {
    names += (names.empty() ? "" : ", ") + ReadableText(email);
  }
  // `testers` is the full count and the address list may be shorter; the ellipsis tells the reader
  // so. The cast keeps the comparison between signed numbers.
  if (group.testers > static_cast<int64_t>(group.tester_emails.size())) names += ", \xE2\x80\xA6";
  return std::to_string(group.testers) + (names.empty() ? "" : " (" + names + ")");
}

// The group object of both JSON answers. JsonString brings its own quotes, so none are written
// around it, and numbers go in bare. No place gives null, while `regression` and `sample` give 0
// when there is no such report.
std::string JsonGroup(const GroupSummary& group) {
  std::string fields = "{";
  for (const ReportField& field : group.fields) {
    // The text starts as "{", so a size above 1 means that a field is already in and a comma is
    // due.
    fields += (fields.size() > 1 ? "," : "") + JsonString(field.name) + ":" +
              JsonString(field.value);
  }
  fields += "}";
  // A missing time becomes a JSON null and is not handed to ReceivedIso.
  const auto time = [](const std::string& at) {
    return at.empty() ? std::string("null") : JsonString(ReceivedIso(at));
  };
  std::string json =
      "{\"id\":" + std::to_string(group.id) + ",\"count\":" + std::to_string(group.count) +
      ",\"matching\":" + std::to_string(group.matching) + ",\"state\":" + JsonString(group.state) +
      ",\"assignee\":" + JsonString(group.assignee) + ",\"first\":" + time(group.first_at) +
      ",\"last\":" + time(group.last_at) + ",\"fields\":" + fields + ",\"place\":" +
      (group.has_place ? "[" + Coordinate(group.place[0]) + "," + Coordinate(group.place[1]) + "," +
                             Coordinate(group.place[2]) + "]"
                       : std::string("null")) +
      ",\"playtesters\":" + std::to_string(group.testers) +
      ",\"regression\":" + std::to_string(group.regression) +
      ",\"sample\":" + std::to_string(group.sample.sequence) + "}";
  return json;
}

// Both texts are escaped here, so callers pass them plain. The value is what the form sends, the
// label what the user sees.
Html Option(const std::string& value, const std::string& label, bool selected) {
  return "<option value=\"" + Text(value) + "\"" + (selected ? " selected" : "") + ">" +
         Text(label) + "</option>";
}

// A GET form, so a search is an ordinary URL that can be kept or shared. It sends no page number:
// a new search starts at the first page.
Html FilterForm(const GroupListView& view) {
  const ReportFilter& filter = view.filter;
  Html form =
      "<form class=\"filters group-filters\" method=\"get\" action=\"/_groups\" role=\"search\">" +
      Input("Playtester", "who", filter.who);
  // A copy, since the view is const and one blank condition is added at the end for the user to
  // fill in. With no condition set, the form still shows that one row.
  std::vector<FieldCondition> conditions = filter.fields;
  conditions.push_back(FieldCondition());
  for (const FieldCondition& condition : conditions) {
    const bool has = condition.match == FieldCondition::Match::kHas;
    // The rows repeat the names field, match and value, so in the query only their order tells
    // which value belongs to which field. A row must therefore send all three, even when blank.
    form += "<span class=\"condition\">" + Input("Field", "field", condition.name) +
            "<label>match <select name=\"match\">" + Option("is", "is", !has) +
            Option("has", "contains", has) + "</select></label>" +
            Input("Value", "value", condition.value) + "</span>";
  }
  form += Input("Text anywhere", "text", filter.text) +
          Input("From", "from", filter.from_day, "date") + Input("To", "to", filter.to_day, "date");
  // The empty value means any state, as an empty `view.state` does.
  form += "<label>State <select name=\"state\">" + Option("", "any", view.state.empty());
  for (const std::string& state : GroupStates()) {
    form += Option(state, StateLabel(state), view.state == state);
  }
  return form +
         "</select></label><button type=\"submit\">Find</button> <a href=\"/_groups\">Clear</a>"
         "</form>\n";
}

// Divides rounding up: 101 groups at 50 a page give (101 + 49) / 50 = 3 pages. No groups give 0,
// raised to 1 so that the bar reads "page 1 of 1". `per_page` must not be 0.
Html Navigation(const GroupListView& view) {
  const int64_t pages =
      std::max<int64_t>(1, (view.listing.groups + view.per_page - 1) / view.per_page);
  return PagesNav(view.page, pages, [&view](int64_t page) { return GroupListLink(view, page); });
}

// The triage forms post to the same address, and `action` tells them apart. It is taken as markup,
// so pass only a literal; the token is escaped.
Html HiddenInputs(const char* action, const std::string& token) {
  return Html("<input type=\"hidden\" name=\"action\" value=\"") + action +
         "\"><input type=\"hidden\" name=\"token\" value=\"" + Text(token) + "\">";
}

// The markup of one history entry. `kind` decides what `value` means: a state, a user, a comment's
// text or a report's number. A kind not handled here still shows, as its plain kind and value.
Html EventText(const GroupEvent& event) {
  const Html who = "<b>" + Text(event.user) + "</b>";
  if (event.kind == "state") return who + " set the state to " + Text(StateLabel(event.value));
  if (event.kind == "assignee") {
    // An empty value records that the assignee was taken away.
    return event.value.empty() ? who + " removed the assignee"
                               : who + " assigned it to " + Text(event.value);
  }
  if (event.kind == "comment") {
    return who + " commented:<blockquote>" + Text(event.value) + "</blockquote>";
  }
  // This entry names no user: it tells of a report's arrival, and `value` is that report's number.
  if (event.kind == "regression") {
    return "<span class=\"regression-badge\">regression</span> report <a href=\"/_report?id=" +
           Text(event.value) + "\">" + Text(event.value) +
           "</a> arrived while it was fixed: it is open again";
  }
  return Text(event.kind + " " + event.value);
}

}  // namespace

// Page 1 is left out, so the first page has one address: state "fixed" with no filter gives
// "/_groups?state=fixed", and its second page adds "&page=2". The inner parentheses build a
// std::string first, as two character pointers cannot be added. The result is a plain URL, to be
// escaped when it goes into an attribute.
std::string GroupListLink(const GroupListView& view, int64_t page) {
  std::string query = FilterQuery(view.filter);
  if (!view.state.empty()) query += (query.empty() ? "" : "&") + ("state=" + view.state);
  if (page > 1) query += (query.empty() ? "" : "&") + ("page=" + std::to_string(page));
  return query.empty() ? "/_groups" : "/_groups?" + query;
}

// The number in the summary counts the groups on all pages, while the table holds only the rows of
// this one.
std::string RenderGroupList(const GroupListView& view) {
  // The filter without the state, for the link to the single reports: that list has no state to
  // filter by.
  const std::string filter = FilterQuery(view.filter);
  const int64_t groups = view.listing.groups;
  Html html = PageHead("Groups \xE2\x80\x93 Central report library") +
              "<body>\n<header><h1>Groups of reports</h1>" + FilterForm(view) +
              "</header>\n<main>\n";
  html += "<p class=\"summary\"><span id=\"matching\">" + Number(groups) + "</span> " +
          (groups == 1 ? "group" : "groups") +
          (view.filter.IsEmpty() && view.state.empty() ? "" : " match") +
          ", newest activity first" +
          (view.grouping_complete
               ? ""
               : " (older reports are still being grouped: not every report is in a group yet)") +
          ". <a id=\"unfold\" href=\"" + Text(filter.empty() ? "/" : "/?" + filter) +
          "\">Show the reports one by one</a></p>\n";
  html += Navigation(view);
  html +=
      "<table class=\"reports groups\">\n<thead><tr><th>Group</th><th>State</th><th>Assignee</th>"
      "<th>Reports</th><th>First (UTC)</th><th>Last (UTC)</th><th>Playtesters</th>"
      "<th>Fields</th><th>Sample</th></tr></thead>\n<tbody>\n";
  for (const GroupSummary& group : view.listing.rows) {
    const Html id = Number(group.id);
    // Under a filter, a group may match with only some of its reports: 3 of its 12 read "3 of 12".
    // When all of them match, the count stands alone.
    const Html count = group.matching == group.count
                           ? Number(group.count)
                           : Number(group.matching) + " of " + Number(group.count);
    // Times are cut to their first 16 characters to keep the columns narrow; the group's own page
    // shows them in full. An empty or shorter time is fine, as substr from 0 takes what is there.
    html += "<tr data-group=\"" + id + "\"><td class=\"num\"><a href=\"/_groups/" + id + "\">" +
            id + "</a></td><td>" + StateBadge(group) + "</td><td class=\"assignee\">" +
            Text(group.assignee) + "</td><td class=\"count\">" + count +
            "</td><td class=\"when\">" + Text(group.first_at.substr(0, 16)) +
            "</td><td class=\"when\">" + Text(group.last_at.substr(0, 16)) +
            "</td><td class=\"who\">" + Text(Testers(group)) + "</td><td>" +
            Text(FieldsText(group.fields)) +
            "</td><td class=\"parts\"><a href=\"/_report?id=" + Number(group.sample.sequence) +
            "\">" + Text(SampleText(group.sample)) + "</a></td></tr>\n";
  }
  html += "</tbody></table>\n" + Navigation(view) + "</main>\n</body></html>\n";
  return html.str();
}

// `count` covers all pages, so it can be larger than the length of the `groups` array.
std::string JsonGroupList(const GroupListView& view) {
  std::string json = "{\"count\":" + std::to_string(view.listing.groups) +
                     ",\"page\":" + std::to_string(view.page) +
                     ",\"per_page\":" + std::to_string(view.per_page) +
                     ",\"grouping_complete\":" + (view.grouping_complete ? "true" : "false") +
                     ",\"groups\":[";
  for (size_t i = 0; i < view.listing.rows.size(); ++i) {
    json += (i ? "," : "") + JsonGroup(view.listing.rows[i]);
  }
  return json + "]}\n";
}

// The token decides whether the page can change anything: with one, the three forms and the erase
// link are shown; without one, only the reason.
std::string RenderGroupPage(const GroupPageView& view) {
  const GroupSummary& group = view.group;
  const std::string id = std::to_string(group.id);
  Html html = PageHead("Group " + id + " \xE2\x80\x93 Central report library") + "<body>\n";
  html += "<header><p><a href=\"/_groups\">\xE2\x86\x90 All groups</a></p><h1>Group " + Text(id) +
          ": " + Text(FieldsText(group.fields)) + "</h1></header>\n<main>\n";
  if (group.regression != 0) {
    html +=
        "<p class=\"regression\" id=\"regression\"><b>Regression.</b> Report <a "
        "href=\"/_report?id=" +
        Number(group.regression) + "\">" + Number(group.regression) +
        "</a> arrived after this group was marked fixed, so it is open again.</p>\n";
  }
  // Where a fallback such as "nobody" is chosen, both sides of the choice must have the same type,
  // hence the explicit Html and std::string.
  html += "<dl class=\"about\"><dt>State</dt><dd id=\"state\">" + StateBadge(group) +
          "</dd><dt>Assignee</dt><dd id=\"assignee\">" +
          (group.assignee.empty() ? Html("nobody") : Text(group.assignee)) +
          "</dd><dt>Reports</dt><dd id=\"count\">" + Number(group.count) +
          "</dd><dt>First (UTC)</dt><dd>" + Text(group.first_at) + "</dd><dt>Last (UTC)</dt><dd>" +
          Text(group.last_at) + "</dd><dt>Playtesters</dt><dd>" + Text(Testers(group)) +
          "</dd><dt>Place</dt><dd>" +
          Text(group.has_place ? Coordinate(group.place[0]) + ", " + Coordinate(group.place[1]) +
                                     ", " + Coordinate(group.place[2])
                               : std::string("none")) +
          "</dd></dl>\n";
  html += "<section class=\"triage\">";
  // The erase link is in the other branch too, so a reader without a token does not see it.
  if (view.token.empty()) {
    html += "<p class=\"note\">" + Text(view.read_only_reason) + "</p>";
  } else {
    const Html action = Text("/_groups/" + id);
    html += "<form id=\"state-form\" method=\"post\" action=\"" + action + "\">" +
            HiddenInputs("state", view.token) + "<label>State <select name=\"value\">";
    // The current state is preselected, so sending the form untouched repeats it.
    for (const std::string& state : GroupStates()) {
      html += Option(state, StateLabel(state), state == group.state);
    }
    html += "</select></label> <button type=\"submit\">Set state</button></form>\n";
    // The empty value stands for nobody, as it does in `group.assignee`.
    html += "<form id=\"assign-form\" method=\"post\" action=\"" + action + "\">" +
            HiddenInputs("assign", view.token) + "<label>Assignee <select name=\"value\">" +
            Option("", "nobody", group.assignee.empty());
    for (const std::string& user : view.users) {
      html += Option(user, user, user == group.assignee);
    }
    html += "</select></label> <button type=\"submit\">Assign</button></form>\n";
    // The length limit and `required` are checked by the browser alone; a request made without
    // this form is not held to them.
    html += "<form id=\"comment-form\" method=\"post\" action=\"" + action + "\">" +
            HiddenInputs("comment", view.token) +
            "<label>Comment <textarea name=\"value\" rows=\"3\" maxlength=\"" +
            Number(kMaxComment) +
            "\" required></textarea></label> <button type=\"submit\">Comment</button></form>\n";
    // To the confirmation, as for a report or a playtester: its form erases.
    html += "<p class=\"erase\"><a id=\"erase-group\" href=\"/_erase?group=" + Text(id) +
            "\">Erase this group</a></p>\n";
  }
  html += "</section>\n<h2>History</h2>\n<ol class=\"history\" id=\"history\">";
  for (const GroupEvent& event : view.history) {
    html += "<li><span class=\"when\">" + Text(event.at.substr(0, 19)) + "</span> " +
            EventText(event) + "</li>";
  }
  if (view.history.empty()) html += "<li class=\"note\">no change yet</li>";
  html += "</ol>\n<h2>Newest reports</h2>\n<table class=\"reports\">\n<thead><tr><th>#</th>"
          "<th>Received (UTC)</th><th>Playtester</th><th>Report</th></tr></thead>\n<tbody>\n";
  for (const StoredReport& report : view.reports) {
    // Decoded here for the e-mail address; SampleText decodes the report again for its parts.
    const StoreQuery fields = TextOf(report);
    const Html number = Number(report.sequence);
    // The cell shows the shortened time, and its tooltip the full one.
    html += "<tr><td class=\"num\"><a href=\"/_report?id=" + number + "\">" + number +
            "</a></td><td class=\"when\" title=\"" + Text(report.received_at) + " UTC\">" +
            Text(report.received_at.substr(0, 16)) + "</td><td class=\"who\">" +
            Text(ReadableDecodedText(fields.email)) + "</td><td class=\"parts\">" +
            Text(SampleText(report)) + "</td></tr>\n";
  }
  return (html + "</tbody></table>\n</main>\n</body></html>\n").str();
}

// Leaves out the token, the users and the read-only reason, which serve only the forms of the HTML
// page.
std::string JsonGroupPage(const GroupPageView& view) {
  std::string json = "{\"group\":" + JsonGroup(view.group) + ",\"history\":[";
  for (size_t i = 0; i < view.history.size(); ++i) {
    const GroupEvent& event = view.history[i];
    // The std::string is needed here: without it two character pointers would be added, which does
    // not compile.
    json += std::string(i ? "," : "") + "{\"at\":" + JsonString(ReceivedIso(event.at)) +
            ",\"user\":" + JsonString(event.user) + ",\"kind\":" + JsonString(event.kind) +
            ",\"value\":" + JsonString(event.value) + "}";
  }
  json += "],\"reports\":[";
  for (size_t i = 0; i < view.reports.size(); ++i) {
    json += (i ? "," : "") + JsonObject(view.reports[i]);
  }
  return json + "]}\n";
}

}  // namespace reportlib
