/*
 * Turns one stored report at a time into a CSV line or a JSON object and keeps no state between
 * calls. TextOf supplies the report's texts, JoinedFields folds repeated field names into one
 * entry each, and CsvField or JsonString quotes the result for its format. CsvHeader and CsvLine
 * do not check each other's columns, so a caller has to pass both the same field_names in the same
 * order.
 */
#include "ReportExport.h"

#include <map>

#include "ReportFields.h"
#include "ReportViews.h"

namespace reportlib {
namespace {

// The report's fields by name, in the order of their first appearance; the
// values of a repeated name joined by a line feed.
std::vector<std::pair<std::string, std::string>> JoinedFields(const std::string& raw) {
  std::vector<std::pair<std::string, std::string>> joined;
  std::map<std::string, size_t> index;
  for (ReportField& field : ReportFieldsOf(raw)) {
    const auto found = index.find(field.name);
    if (found == index.end()) {
      // The index copies the name and notes the position of the new entry, both before the next
      // line moves the name away and grows the vector.
      index.emplace(field.name, joined.size());
      joined.emplace_back(std::move(field.name), std::move(field.value));
    } else {
      // Fields a=1, b=2, a=3 give a as "1", a line feed and "3", followed by b as "2".
      joined[found->second].second += "\n" + field.value;
    }
  }
  return joined;
}

}  // namespace

std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    // A quote inside is written twice: 5" wide becomes "5"" wide", outer quotes included.
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string CsvHeader(const std::vector<std::string>& field_names) {
  std::string line = "guid,received,last_name,first_name,email";
  for (const std::string& name : field_names) line += "," + CsvField(name);
  return line + "\r\n";
}

std::string CsvLine(const StoredReport& report, const std::vector<std::string>& field_names) {
  const StoreQuery fields = TextOf(report);
  std::string line = CsvField(fields.guid) + "," + CsvField(report.received_at) + "," +
                     CsvField(ReadableDecodedText(fields.last_name)) + "," +
                     CsvField(ReadableDecodedText(fields.first_name)) + "," +
                     CsvField(ReadableDecodedText(fields.email));
  const auto joined = JoinedFields(fields.report);
  for (const std::string& name : field_names) {
    // The comma comes before the search, so a report without this field leaves an empty cell and
    // the later columns stay in place.
    line += ',';
    for (const auto& [field, value] : joined) {
      if (field == name) {
        line += CsvField(value);
        break;
      }
    }
  }
  return line + "\r\n";
}

std::string JsonString(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string JsonLine(const StoredReport& report) { return JsonObject(report) + "\n"; }

std::string JsonObject(const StoredReport& report) {
  const StoreQuery fields = TextOf(report);
  std::string line = "{\"sequence\":" + std::to_string(report.sequence) +
                     ",\"guid\":" + JsonString(PrintableRaw(fields.guid)) +
                     ",\"received\":" + JsonString(report.received_at) +
                     ",\"last_name\":" + JsonString(ReadableDecodedText(fields.last_name)) +
                     ",\"first_name\":" + JsonString(ReadableDecodedText(fields.first_name)) +
                     ",\"email\":" + JsonString(ReadableDecodedText(fields.email)) +
                     ",\"fields\":{";
  bool first = true;
  for (const auto& [name, value] : JoinedFields(fields.report)) {
    line += (first ? "" : ",") + JsonString(name) + ":" + JsonString(value);
    first = false;
  }
  return line + "},\"report\":" + JsonString(PrintableRaw(report.fields.report)) +
         ",\"code_page\":" + std::to_string(report.code_page) + "}";
}

}  // namespace reportlib
