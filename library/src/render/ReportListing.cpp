/*
 * Builds two tab-separated listings of the same six columns, one line for each report. One decodes
 * the stored bytes by the row's code page and otherwise keeps them; the other goes through TextOf
 * and the readable forms. In both, ListingField is the last step for the text columns, so tabs and
 * line feeds added afterwards are the only real ones.
 */
#include "render/ReportListing.h"

#include "render/ReportViews.h"
#include "store/ReportFields.h"
#include "text/CodePage.h"

namespace reportlib {

std::string ListingField(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      // The backslash itself is doubled, so a reader can tell a real tab (backslash, t) from a
      // backslash and t in the text (two backslashes, t).
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string RenderReportListing(const std::vector<StoredReport>& reports) {
  std::string listing;
  for (const StoredReport& row : reports) {
    const StoreQuery& fields = row.fields;
    // Decodes first and escapes after: in a double-byte code page the second byte of a character
    // can equal a backslash, and escaping the raw bytes would break it.
    const auto text = [&row](const std::string& bytes) {
      return ListingField(DecodeCodePage(bytes, row.code_page));
    };
    listing += text(fields.guid) + '\t' + ReceivedIso(row.received_at) + '\t' +
               text(fields.last_name) + '\t' + text(fields.first_name) + '\t' + text(fields.email) +
               '\t' + text(fields.report) + '\n';
  }
  return listing;
}

std::string RenderReadableListing(const std::vector<StoredReport>& reports) {
  std::string listing;
  for (const StoredReport& row : reports) {
    const StoreQuery fields = TextOf(row);
    std::string report;
    for (const std::string& line : ReadableReport(fields.report)) {
      // The separator goes before each line but the first. A "; " inside a value is not marked, so
      // this column is for reading rather than for splitting.
      report += (report.empty() ? "" : "; ") + line;
    }
    // The joined report is escaped once as a whole, which keeps a value with line breaks on the
    // report's own line.
    listing += ListingField(Utf8Text(fields.guid)) + '\t' + ReceivedIso(row.received_at) + '\t' +
               ListingField(ReadableDecodedText(fields.last_name)) + '\t' +
               ListingField(ReadableDecodedText(fields.first_name)) + '\t' +
               ListingField(ReadableDecodedText(fields.email)) + '\t' + ListingField(report) + '\n';
  }
  return listing;
}

}  // namespace reportlib
