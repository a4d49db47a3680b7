/*
 * Lets a signed-in user erase one report, a group's reports or a playtester's reports, and streams
 * a playtester's reports as JSON. ReadScope turns the request's single name into a scope for all
 * three handlers, so counting, erasing and exporting select by the same rules. The confirmation
 * page counts the scope and carries a form token for the user; the erasure then checks the user,
 * the request's origin and that token before it reads the scope or touches the store. The export
 * needs no token, since it changes nothing.
 */
#include "routes/EraseRoutes.h"

#include <chrono>
#include <ctime>
#include <iostream>
#include <memory>

#include "access/FormToken.h"
#include "render/ErasePages.h"
#include "render/ReportExport.h"
#include "routes/RouteParams.h"

namespace reportlib {
namespace {

constexpr int64_t kAccessBatch = 500;
constexpr size_t kMaxEmail = 320;

// An erasure names who made it, as a group's triage does: only a signed-in
// user of a users file erases.
bool CanErase(const RouteContext& context, const std::string& user) {
  // The null tests come first because the later terms and both erase handlers use these pointers;
  // context.forms is used only after this has returned true.
  return context.access != nullptr && context.access->has_users_file() &&
         context.forms != nullptr && !user.empty();
}

std::string UtcNow() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  // gmtime_r fills the caller's own buffer, so requests handled at the same time do not overwrite
  // each other's time.
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
  return text;
}

// What the request names: exactly one of report, email and group.
struct NamedScope {
  EraseScope scope;
  std::string field;  // "report", "email" or "group", as the form sends it back
  std::string value;
};

// Reads the scope from `params`; answers 400 or 404 and returns false otherwise.
bool ReadScope(const std::multimap<std::string, std::string>& params, HttpResponse& response,
               NamedScope& named) {
  const size_t reports = params.count("report"), emails = params.count("email"),
               groups = params.count("group");
  // Repeated names count too, so two email values are refused like an email with a group. A sum of
  // exactly 1 also makes the lookups below sure to find their entry.
  if (reports + emails + groups != 1) {
    BadParameters(response, "name one report=N, email=ADDRESS or group=ID");
    return false;
  }
  if (groups == 1) {
    int64_t id = 0;
    if (!ReadNumber(params.find("group")->second, 1, INT64_MAX / 2, id)) {
      BadParameters(response, "group is a group's number");
      return false;
    }
    // The value is written back from the parsed number, so the form repeats the number that was
    // checked, not the text that was sent.
    named = {EraseScope::Group(id), "group", std::to_string(id)};
    return true;
  }
  if (reports == 1) {
    int64_t sequence = 0;
    if (!ReadNumber(params.find("report")->second, 1, INT64_MAX / 2, sequence)) {
      BadParameters(response, "report is a report's number");
      return false;
    }
    named = {EraseScope::Report(sequence), "report", std::to_string(sequence)};
    return true;
  }
  const std::string email = params.find("email")->second;
  bool printable = !email.empty() && email.size() <= kMaxEmail;
  // Control characters are refused and bytes from 0x80 up pass, so an address may hold letters
  // outside ASCII. The unsigned type matters: as negative chars those bytes would fail the first
  // test.
  for (unsigned char c : email) printable = printable && c >= 0x20 && c != 0x7F;
  if (!printable) {
    BadParameters(response, "email is a playtester's e-mail address");
    return false;
  }
  named = {EraseScope::Email(email), "email", email};
  return true;
}

std::string What(const NamedScope& named) {
  switch (named.scope.kind) {
    case EraseScope::Kind::kReport:
      return "Report " + named.value;
    case EraseScope::Kind::kGroup:
      return "Every report of group " + named.value;
    default:
      return "Every report of the playtester " + named.value;
  }
}

std::string ReportsText(int64_t count) {
  return std::to_string(count) + (count == 1 ? " report" : " reports");
}

}  // namespace

void HandleEraseConfirmation(const HttpRequest& request, HttpResponse& response,
                             const RouteContext& context, const std::string& user) {
  NamedScope named;
  if (!ReadScope(request.params, response, named)) return;
  // This page only counts; the number can differ from what is erased later if reports arrive or go
  // in between.
  const int64_t count = context.store->CountIn(named.scope);
  if (WantsJson(request)) {
    return response.set_content("{\"count\":" + std::to_string(count) + "}\n", kJsonType);
  }
  EraseConfirmationView view{What(named), count, named.field, named.value};
  // A user who may not erase still sees the count, but the view gets no token, and HandleErase
  // refuses a form without a valid one.
  if (CanErase(context, user)) view.token = context.forms->For(user);
  response.set_content(RenderEraseConfirmation(view), kHtmlType);
}

void HandleErase(const HttpRequest& request, HttpResponse& response, const RouteContext& context,
                 const std::string& user) {
  if (!CanErase(context, user)) {
    return AnswerLine(response, 403,
                  "erasing needs signed-in users: start the library with --users FILE");
  }
  const std::string origin = request.get_header_value("Origin");
  const auto form = FormFields(request);
  const auto token = form.find("token");
  // The count is tested before token->second is read, because find gives end() when the form has
  // no token. A token sent twice is refused as well.
  if (!IsSameOrigin(origin, request.get_header_value("Host"),
                    request.get_header_value("Sec-Fetch-Site")) ||
      form.count("token") != 1 || !context.forms->Accepts(user, token->second)) {
    std::cerr << "report_library: erasure refused to " << user << " from " << request.remote_addr
              << ": " << (origin.empty() ? "no Origin" : "another Origin or no valid form token")
              << std::endl;
    return AnswerLine(response, 403, "refused: send the erasure from the library's own page");
  }
  NamedScope named;
  // The scope comes from the submitted form and is checked anew, not carried over from the
  // confirmation page.
  if (!ReadScope(form, response, named)) return;
  const int64_t erased = context.store->Erase(named.scope);
  // Logged after the store has returned, so the line gives the number really erased, which may be
  // 0.
  std::cerr << "report_library: " << UtcNow() << ": " << user << " erased " << ReportsText(erased)
            << " (" << named.scope.Describe() << ")" << std::endl;
  const auto format = form.find("format");
  // The form itself asks for JSON here, unlike the confirmation, which goes by WantsJson.
  if (format != form.end() && format->second == "json") {
    return response.set_content("{\"erased\":" + std::to_string(erased) + "}\n", kJsonType);
  }
  response.set_content(RenderErased(erased), kHtmlType);
}

// Every report of one playtester, streamed batch by batch as one JSON document.
void HandlePlaytesterReports(const HttpRequest& request, HttpResponse& response,
                             const RouteContext& context) {
  // ReadScope alone would also take a report or a group, so these are ruled out first; it then
  // checks the address itself.
  if (request.get_param_value_count("email") != 1 || request.has_param("report") ||
      request.has_param("group")) {
    return BadParameters(response, "name one email=ADDRESS");
  }
  NamedScope named;
  if (!ReadScope(request.params, response, named)) return;
  struct Progress {
    int64_t after = 0;
    bool started = false;
    bool any = false;
  };
  auto progress = std::make_shared<Progress>();
  ReportStore* store = context.store;
  const EraseScope scope = named.scope;
  const std::string head = "{\"email\":" + JsonString(named.value) + ",\"reports\":[";
  response.set_header("Content-Disposition", "attachment; filename=\"playtester-reports.json\"");
  response.set_chunked_content_provider(kJsonType, [=](DataSink& sink) {
    std::string chunk;
    if (!progress->started) {
      chunk = head;
      progress->started = true;
    }
    std::vector<StoredReport> batch;
    try {
      batch = store->ReportsIn(scope, progress->after, kAccessBatch);
    } catch (const SearchTimedOut&) {
      // The document stays without its closing "]}", so a reader's JSON parser can tell that it
      // was cut short.
      return false;
    }
    for (const StoredReport& report : batch) {
      // `any` outlasts the batch, so the first report of the second batch still gets its comma.
      chunk += (progress->any ? ",\n" : "\n") + JsonObject(report);
      progress->any = true;
    }
    if (!batch.empty()) progress->after = batch.back().sequence;
    const bool last = static_cast<int64_t>(batch.size()) < kAccessBatch;
    // With no reports the head and this ending form an empty list. After exactly 500 reports the
    // ending comes alone in a second chunk, so no chunk is ever empty.
    if (last) chunk += "]}\n";
    if (!sink.write(chunk.data(), chunk.size())) return false;
    if (last) sink.done();
    return true;
  });
}

}  // namespace reportlib
