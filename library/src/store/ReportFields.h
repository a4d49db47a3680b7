// The fields of a report as people search them: the report is a query
// fragment ("vMap=c1a0&vX=100&note"), cut at every '&' before anything is
// decoded (an encoded "%26" stays inside its value); each part holding '='
// is a field, its name and value read as ReadableText (text/ReadableText.h)
// reads them (UTF-8, "%XX" decoded). Parts without '=' are text, not fields. Pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace reportlib {

struct ReportPart {
  std::string name;  // the whole part, decoded, when it holds no '='
  std::string value;
  bool is_field = false;
};

// Every '&'-separated part of the report, in order; none for an empty report.
std::vector<ReportPart> ReportParts(std::string_view raw);

struct ReportField {
  std::string name;
  std::string value;
};

// The parts that are fields, in order (a name may come more than once).
std::vector<ReportField> ReportFieldsOf(std::string_view raw);

// The value of the first field called `name`; false when there is none.
bool FindField(const std::vector<ReportField>& fields, const std::string& name, std::string& value);

}  // namespace reportlib
