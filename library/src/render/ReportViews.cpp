#include "render/ReportViews.h"

#include "text/CodePage.h"
#include "store/ReportFields.h"

namespace reportlib {

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string PageHead(const std::string& title) {
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
         "<title>" +
         HtmlEscape(title) +
         "</title>\n<link rel=\"stylesheet\" href=\"/_library.css\">"
         "<script src=\"/_library.js\" defer></script></head>\n";
}

std::string PagesNav(int64_t page, int64_t pages, const std::function<std::string(int64_t)>& link) {
  std::string html = "<nav class=\"pages\">";
  if (page > 1) html += "<a href=\"" + HtmlEscape(link(page - 1)) + "\">newer</a> ";
  html += "page " + std::to_string(page) + " of " + std::to_string(pages);
  if (page < pages) html += " <a href=\"" + HtmlEscape(link(page + 1)) + "\">older</a>";
  return html + "</nav>\n";
}

std::string PrintableRaw(std::string_view raw) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : raw) {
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

std::string ListingField(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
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
    const auto text = [&row](const std::string& bytes) {
      return ListingField(DecodeCodePage(bytes, row.code_page));
    };
    listing += text(fields.guid) + '\t' + ReceivedIso(row.received_at) + '\t' +
               text(fields.last_name) + '\t' + text(fields.first_name) + '\t' +
               text(fields.email) + '\t' + text(fields.report) + '\n';
  }
  return listing;
}

std::string RenderReadableListing(const std::vector<StoredReport>& reports) {
  std::string listing;
  for (const StoredReport& row : reports) {
    const StoreQuery fields = TextOf(row);
    std::string report;
    for (const std::string& line : ReadableReport(fields.report)) {
      report += (report.empty() ? "" : "; ") + line;
    }
    listing += ListingField(Utf8Text(fields.guid)) + '\t' + ReceivedIso(row.received_at) + '\t' +
               ListingField(ReadableDecodedText(fields.last_name)) + '\t' +
               ListingField(ReadableDecodedText(fields.first_name)) + '\t' +
               ListingField(ReadableDecodedText(fields.email)) + '\t' + ListingField(report) + '\n';
  }
  return listing;
}

}  // namespace reportlib
