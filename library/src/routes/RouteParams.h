// Reading a request's parameters the same way on every path: whole numbers
// in a range, the filter, and the one answer for parameters that make no sense;
// the answers of one line of text.
#pragma once

#include <cstdint>
#include <string>

#include "http/HttpMessages.h"
#include "store/ReportFilter.h"

namespace reportlib {

// The content types of the library's own answers.
inline constexpr const char* kHtmlType = "text/html; charset=utf-8";
inline constexpr const char* kJsonType = "application/json; charset=utf-8";
inline constexpr const char* kTextType = "text/plain; charset=utf-8";

// format=json asks for a page's data instead of the page.
bool WantsJson(const HttpRequest& request);

// `status` with one line of plain text.
void AnswerLine(HttpResponse& response, int status, const std::string& line);

// A whole number from `text` in [low, high]; false otherwise.
bool ReadNumber(const std::string& text, int64_t low, int64_t high, int64_t& value);

// The parameter `name` as a number in [low, high], `fallback` when absent.
bool NumberParam(const HttpRequest& request, const char* name, int64_t fallback, int64_t low,
                 int64_t high, int64_t& value);

// 400 with "bad parameters" and, when given, why.
void BadParameters(HttpResponse& response, const std::string& why = std::string());

// The request's filter (ReportFilter.h); answers 400 and returns false when
// it is malformed.
bool RequestFilter(const HttpRequest& request, HttpResponse& response,
                   ReportFilter& filter);

}  // namespace reportlib
