/*
 * Renders a stored report as text in two ways, decoded "name: value" lines for reading and the
 * undecoded query for exact inspection, by building strings with no shared state.
 */
#include "render/ReportViews.h"

#include "text/CodePage.h"
#include "store/ReportFields.h"

namespace reportlib {

std::string PrintableRaw(std::string_view raw) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type keeps c >> 4 within 0 to 15 for bytes from 0x80 up, so 0xE9 becomes "%E9".
  for (unsigned char c : raw) {
    // A space is encoded as "%20", while a '%' already in the input stays as it is.
    if (c > 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::vector<std::string> ReadableReport(std::string_view raw) {
  std::vector<std::string> lines;
  for (const ReportPart& part : ReportParts(raw)) {
    lines.push_back(part.is_field ? part.name + ": " + part.value : part.name);
  }
  return lines;
}

std::string RawStoreQuery(const StoreQuery& fields) {
  return "VerifyKey=" + fields.guid + "&vLastName=" + fields.last_name +
         "&vFirstName=" + fields.first_name + "&vEmailAddress=" + fields.email + "&" +
         fields.report;
}

}  // namespace reportlib
