/*
 * Cuts a raw report into parts and fields. ReportParts does the cutting, ReportFieldsOf keeps the
 * parts that hold '=', and FindField looks one up by its decoded name.
 */
#include "store/ReportFields.h"

#include "text/ReadableText.h"

namespace reportlib {

std::vector<ReportPart> ReportParts(std::string_view raw) {
  std::vector<ReportPart> parts;
  // Without this, the loop would return one empty part for an empty report.
  if (raw.empty()) return parts;
  for (size_t start = 0;;) {
    const size_t end = raw.find('&', start);
    const std::string_view part =
        raw.substr(start, end == std::string_view::npos ? end : end - start);
    // Only the first '=' divides: "a=b=c" is the field "a" with the value "b=c".
    const size_t equals = part.find('=');
    ReportPart read;
    if (equals == std::string_view::npos) {
      read.name = ReadableText(part);
    } else {
      read.name = ReadableText(part.substr(0, equals));
      read.value = ReadableText(part.substr(equals + 1));
      read.is_field = true;
    }
    parts.push_back(std::move(read));
    // The test comes after the push, so "a=1&" gives two parts, the second empty.
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

std::vector<ReportField> ReportFieldsOf(std::string_view raw) {
  std::vector<ReportField> fields;
  for (ReportPart& part : ReportParts(raw)) {
    if (part.is_field) fields.push_back({std::move(part.name), std::move(part.value)});
  }
  return fields;
}

bool FindField(const std::vector<ReportField>& fields, const std::string& name,
               std::string& value) {
  for (const ReportField& field : fields) {
    if (field.name == name) {
      value = field.value;
      return true;
    }
  }
  // `value` is left untouched here; GroupKeyOf relies on that to read a missing field as empty.
  return false;
}

}  // namespace reportlib
