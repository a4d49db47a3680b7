/*
 * Checks request parameters and writes the short text answers for the route handlers. The readers
 * that return false differ in one way: RequestFilter has then already written the 400, while after
 * NumberParam or ReadNumber the caller must answer.
 */
#include "routes/RouteParams.h"


namespace reportlib {

bool ReadNumber(const std::string& text, int64_t low, int64_t high, int64_t& value) {
  // Eighteen digits always fit int64_t, so std::stoll cannot throw. Signs and spaces are refused;
  // "007" reads as 7.
  if (text.empty() || text.size() > 18 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  value = std::stoll(text);
  return value >= low && value <= high;
}

bool NumberParam(const HttpRequest& request, const char* name, int64_t fallback, int64_t low,
                 int64_t high, int64_t& value) {
  // The fallback serves only an absent parameter: "page=" is present but empty, and fails.
  value = fallback;
  return !request.has_param(name) || ReadNumber(request.get_param_value(name), low, high, value);
}

bool WantsJson(const HttpRequest& request) {
  return request.get_param_value("format") == "json";
}

void AnswerLine(HttpResponse& response, int status, const std::string& line) {
  response.status = status;
  response.set_content(line + "\n", kTextType);
}

void BadParameters(HttpResponse& response, const std::string& why) {
  AnswerLine(response, 400, "bad parameters" + (why.empty() ? "" : ": " + why));
}

bool RequestFilter(const HttpRequest& request, HttpResponse& response,
                   ReportFilter& filter) {
  std::string error;
  if (ReadReportFilter(request.params, filter, error)) return true;
  BadParameters(response, error);
  return false;
}

}  // namespace reportlib
