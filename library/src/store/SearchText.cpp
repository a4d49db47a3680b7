#include "store/SearchText.h"

#include "store/ReportFields.h"

namespace reportlib {

std::string TesterText(const StoreQuery& text) {
  return text.last_name + "\n" + text.first_name + "\n" + text.email + "\n" + text.first_name +
         " " + text.last_name;
}

std::string SearchText(const StoreQuery& text) {
  std::string body = TesterText(text) + "\n" + text.guid;
  // The report as it stands, so that a search finds "vMap=c1a0" too, and
  // each part decoded ("door stuck" sent as "door%20stuck").
  body += "\n" + text.report;
  for (const ReportPart& part : ReportParts(text.report)) {
    body += "\n" + part.name;
    if (part.is_field) body += "=" + part.value;
  }
  return body;
}

}  // namespace reportlib
