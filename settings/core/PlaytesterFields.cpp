#include "settings/core/PlaytesterFields.h"

std::string TrimControlChars(const std::string& text) {
  auto is_blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  std::string::size_type begin = 0;
  std::string::size_type end = text.size();
  while (begin < end && is_blank(text[begin])) ++begin;
  while (end > begin && is_blank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsSchemeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

}  // namespace

std::string NormaliseLibraryUrl(const std::string& typed) {
  std::string url = TrimControlChars(typed);
  const std::string::size_type scheme_end = url.find("://");
  if (scheme_end == std::string::npos || scheme_end == 0) return url;
  for (std::string::size_type i = 0; i < scheme_end; ++i) {
    if (!IsSchemeChar(url[i])) return url;
  }
  const std::string::size_type authority = scheme_end + 3;
  const std::string::size_type authority_end = url.find_first_of("/?#", authority);
  const std::string::size_type end =
      authority_end == std::string::npos ? url.size() : authority_end;
  // The host follows the user name, if any, and ends at the port's colon (an
  // IPv6 address in brackets holds colons of its own).
  const std::string::size_type at = url.rfind('@', end == 0 ? 0 : end - 1);
  const std::string::size_type host =
      at != std::string::npos && at >= authority ? at + 1 : authority;
  std::string::size_type host_end = end;
  if (host < end && url[host] == '[') {
    const std::string::size_type bracket = url.find(']', host);
    if (bracket != std::string::npos && bracket < end) host_end = bracket + 1;
  } else {
    const std::string::size_type colon = url.find(':', host);
    if (colon != std::string::npos && colon < end) host_end = colon;
  }
  for (std::string::size_type i = 0; i < scheme_end; ++i) url[i] = LowerAscii(url[i]);
  for (std::string::size_type i = host; i < host_end; ++i) url[i] = LowerAscii(url[i]);
  return url;
}

std::string FirstBlankFieldMessage(const PlaytesterSettings& fields) {
  if (fields.PlaytesterFirstName.empty()) {
    return "First Name field is blank, please enter your first name.";
  }
  if (fields.PlaytesterLastName.empty()) {
    return "Last Name field is blank, please enter your last name.";
  }
  if (fields.EMailAddress.empty()) {
    return "EMail Address field is blank, please enter your Email address.";
  }
  if (fields.CentralLibraryURL.empty()) {
    return "Central Library URL field is blank, please enter a valid URL.";
  }
  return std::string();
}
