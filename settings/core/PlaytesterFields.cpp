#include "settings/core/PlaytesterFields.h"

std::string TrimControlChars(const std::string& text) {
  auto is_blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  std::string::size_type begin = 0;
  std::string::size_type end = text.size();
  while (begin < end && is_blank(text[begin])) ++begin;
  while (end > begin && is_blank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::string FirstBlankFieldMessage(const TPlaytesterFields& fields) {
  if (fields.FirstName.empty()) {
    return "First Name field is blank, please enter your first name.";
  }
  if (fields.LastName.empty()) {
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
