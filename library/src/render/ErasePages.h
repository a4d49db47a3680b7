// The pages of an erasure (EraseRoutes.h): the confirmation that says how
// many reports will go, with the form that erases them when the user may,
// and the page after it. Pure functions.
#pragma once

#include <cstdint>
#include <string>

namespace reportlib {

struct EraseConfirmationView {
  std::string what;   // "Report 12", "Every report of the playtester ..."
  int64_t count = 0;  // the reports it erases
  std::string field;  // the form's scope: "report", "email" or "group", and its value
  std::string value;
  std::string token = {};  // the signed-in user's form token; "": no erasing without users
};

std::string RenderEraseConfirmation(const EraseConfirmationView& view);

std::string RenderErased(int64_t erased);

}  // namespace reportlib
