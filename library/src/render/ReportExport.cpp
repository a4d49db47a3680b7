/*
 * Writes a stored report as a CSV line or a JSON object. Both take the report's decoded text from
 * TextOf and pass its query through JoinedFields, so a repeated field name becomes one entry in
 * either format. For CSV the caller fixes a CsvColumns first and passes the same one to CsvHeader
 * and to each CsvLine, because the columns line up by position alone. CsvField does the quoting
 * for text cells and for the header's field names.
 */
#include "render/ReportExport.h"

#include <map>

#include "store/ReportFields.h"
#include "render/ReportViews.h"

namespace reportlib {
namespace {

// The report's fields by name, in the order of their first appearance; the
// values of a repeated name joined by a line feed.
std::vector<std::pair<std::string, std::string>> JoinedFields(const std::string& raw) {
  // The map holds each name's position in the vector, which keeps the order. The fields a=1, b=2,
  // a=3 give a with "1", a line feed and "3", then b with "2".
  std::vector<std::pair<std::string, std::string>> joined;
  std::map<std::string, size_t> index;
  for (ReportField& field : ReportFieldsOf(raw)) {
    const auto found = index.find(field.name);
    if (found == index.end()) {
      // Has to come before the next line, which moves the name away.
      index.emplace(field.name, joined.size());
      joined.emplace_back(std::move(field.name), std::move(field.value));
    } else {
      joined[found->second].second += "\n" + field.value;
    }
  }
  return joined;
}

// A number as a spreadsheet reads one: a sign, digits with at most one
// point, an exponent. Such a cell may start with '-' or '+' and stay a number.
bool IsPlainNumber(std::string_view text) {
  size_t at = 0;
  // Steps over a run of digits and returns its length, so that callers can tell an empty run.
  const auto digits = [&] {
    const size_t start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    return at - start;
  };
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
  size_t mantissa = digits();
  if (at < text.size() && text[at] == '.') {
    ++at;
    mantissa += digits();
  }
  // At least one digit is needed on either side of the point: "-.5" and "5." pass, "-" and "." do
  // not.
  if (mantissa == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
    if (digits() == 0) return false;
  }
  // Anything left over means it is no number: "-1+2" stops at the second sign and so counts as
  // formula text.
  return at == text.size();
}

}  // namespace

std::string CsvField(std::string_view text) {
  std::string cell;
  // The apostrophe goes in before the quoting, so it ends up inside the quotes: =A1,B1 becomes
  // "'=A1,B1".
  if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos &&
      !IsPlainNumber(text)) {
    cell = "'";
  }
  cell += text;
  if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
  std::string out = "\"";
  for (char c : cell) {
    // A quote within the cell is written twice: say "hi" becomes "say ""hi""".
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

CsvColumns::CsvColumns(std::vector<std::string> names, bool other)
    : field_names(std::move(names)), other_fields(other) {
  // Maps a name to its place in field_names; changing that list afterwards would leave the map
  // behind. If a name is given twice, emplace keeps the first place and the second column stays
  // empty.
  for (size_t i = 0; i < field_names.size(); ++i) column_of.emplace(field_names[i], i);
}

std::string CsvHeader(const CsvColumns& columns) {
  // These six names must keep the order in which CsvLine writes its first six cells. The last hex
  // escape ends at the "s" because that is no hex digit; a first name starting with a to f would
  // be read as part of the escape.
  std::string line = "\xEF\xBB\xBFsequence,guid,received,last_name,first_name,email";
  for (const std::string& name : columns.field_names) line += "," + CsvField(name);
  if (columns.other_fields) line += ",other_fields";
  return line + "\r\n";
}

std::string CsvLine(const StoredReport& report, const CsvColumns& columns) {
  const StoreQuery fields = TextOf(report);
  std::string line = std::to_string(report.sequence) + "," + CsvField(fields.guid) + "," +
                     CsvField(ReceivedIso(report.received_at)) + "," +
                     CsvField(ReadableDecodedText(fields.last_name)) + "," +
                     CsvField(ReadableDecodedText(fields.first_name)) + "," +
                     CsvField(ReadableDecodedText(fields.email));
  // One cell for each column, empty at first, so a field that the report lacks still gets its
  // comma and later cells stay in place.
  std::vector<std::string> cells(columns.field_names.size());
  std::string other;
  for (const auto& [name, value] : JoinedFields(fields.report)) {
    const auto column = columns.column_of.find(name);
    if (column != columns.column_of.end()) {
      // The report's own field order does not matter here; the column's index decides the place.
      cells[column->second] = value;
    } else if (columns.other_fields) {
      // Without the extra column, fields that have no column of their own are left out of the
      // line.
      other += (other.empty() ? "" : "\n") + name + "=" + value;
    }
  }
  for (const std::string& cell : cells) line += "," + CsvField(cell);
  if (columns.other_fields) line += "," + CsvField(other);
  return line + "\r\n";
}

std::string JsonLine(const StoredReport& report) { return JsonObject(report) + "\n"; }

std::string JsonObject(const StoredReport& report) {
  const StoreQuery fields = TextOf(report);
  std::string line = "{\"sequence\":" + std::to_string(report.sequence) +
                     ",\"guid\":" + JsonString(PrintableRaw(fields.guid)) +
                     ",\"received\":" + JsonString(ReceivedIso(report.received_at)) +
                     ",\"last_name\":" + JsonString(ReadableDecodedText(fields.last_name)) +
                     ",\"first_name\":" + JsonString(ReadableDecodedText(fields.first_name)) +
                     ",\"email\":" + JsonString(ReadableDecodedText(fields.email)) +
                     ",\"fields\":{";
  bool first = true;
  // Joining the repeated names beforehand also keeps each key unique within the object.
  for (const auto& [name, value] : JoinedFields(fields.report)) {
    line += (first ? "" : ",") + JsonString(name) + ":" + JsonString(value);
    first = false;
  }
  // Taken from the stored report and not from the decoded copy, so the bytes and the code page
  // together let a reader decode the query anew.
  return line + "},\"report\":" + JsonString(PrintableRaw(report.fields.report)) +
         ",\"code_page\":" + std::to_string(report.code_page) + "}";
}

}  // namespace reportlib
