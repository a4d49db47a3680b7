/*
 * Looks up and sets headers without regard to letter case, and splits a request target or a form
 * body into decoded parameters. ReadTarget and FormFields share one parameter reader, so a query
 * and a form follow the same rules. In an answer, a fixed body and a streaming provider exclude
 * each other: setting one drops the other.
 */
#include "http/HttpMessages.h"

#include <strings.h>

#include "text/QueryParsing.h"

namespace reportlib {

std::string HttpRequest::get_header_value(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  }
  return std::string();
}

bool HttpRequest::has_header(const std::string& name) const {
  for (const auto& header : headers) {
    if (strcasecmp(header.first.c_str(), name.c_str()) == 0) return true;
  }
  return false;
}

std::vector<std::string> HttpRequest::header_values(const std::string& name) const {
  std::vector<std::string> values;
  for (const auto& [key, value] : headers) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) values.push_back(value);
  }
  return values;
}

std::string HttpRequest::get_param_value(const std::string& name) const {
  const auto found = params.find(name);
  return found == params.end() ? std::string() : found->second;
}

// Overwrites the first line of that name in place and appends only a new name, so setting the
// content type twice leaves one line.
void HttpResponse::set_header(const std::string& name, const std::string& value) {
  for (auto& header : headers) {
    if (strcasecmp(header.first.c_str(), name.c_str()) == 0) {
      header.second = value;
      return;
    }
  }
  headers.emplace_back(name, value);
}

void HttpResponse::set_content(std::string content, const std::string& content_type) {
  body = std::move(content);
  provider = nullptr;
  set_header("Content-Type", content_type);
}

void HttpResponse::set_chunked_content_provider(const std::string& content_type,
                                                ContentProvider next) {
  body.clear();
  provider = std::move(next);
  set_header("Content-Type", content_type);
}

std::string DecodeUrlPart(const std::string& text, bool plus_as_space) {
  if (!plus_as_space) return LenientDecode(text);
  // '+' is a space only where it was sent as '+', never where it came as %2B.
  std::string spaced = text;
  for (char& c : spaced) {
    if (c == '+') c = ' ';
  }
  // Decoding comes after the replacement: a+b%2Bc becomes "a b%2Bc" and then "a b+c".
  return LenientDecode(spaced);
}

void ReadTarget(HttpRequest& request) {
  const std::string& target = request.target;
  const size_t mark = target.find('?');
  // Without a '?' mark is npos, and substr then takes the whole target.
  request.path = DecodeUrlPart(target.substr(0, mark), false);
  request.params.clear();
  if (mark == std::string::npos) return;
  request.params = ReadQueryParams(target.substr(mark + 1));
}

std::multimap<std::string, std::string> ReadQueryParams(const std::string& query) {
  std::multimap<std::string, std::string> params;
  size_t start = 0;
  // An empty query or a trailing '&' gives an empty pair, which is skipped. After the last pair
  // start is one past the size, which ends the loop.
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string pair = query.substr(start, end - start);
    if (!pair.empty()) {
      const size_t equals = pair.find('=');
      // a=b=c gives a the value b=c, and a bare a gets an empty value. Splitting comes before
      // decoding, so an escaped '&' or '=' stays inside its name or value.
      params.emplace(DecodeUrlPart(pair.substr(0, equals), true),
                     equals == std::string::npos ? std::string()
                                                 : DecodeUrlPart(pair.substr(equals + 1), true));
    }
    start = end + 1;
  }
  return params;
}

std::multimap<std::string, std::string> FormFields(const HttpRequest& request) {
  const std::string type = request.get_header_value("Content-Type");
  const std::string form = "application/x-www-form-urlencoded";
  // Only the start of the type is compared, so a charset parameter may follow it.
  if (request.method != "POST" || strncasecmp(type.c_str(), form.c_str(), form.size()) != 0) {
    return {};
  }
  return ReadQueryParams(request.body);
}

}  // namespace reportlib
