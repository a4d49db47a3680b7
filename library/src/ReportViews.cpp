#include "ReportViews.h"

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

std::string RenderReportPage(const std::vector<StoredReport>& oldest_first) {
  std::string page =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
      "<title>Central report library</title></head><body>\n"
      "<h1>Central report library</h1>\n<p>" +
      std::to_string(oldest_first.size()) +
      " reports, newest first.</p>\n<table border=\"1\">\n"
      "<tr><th>#</th><th>Received (UTC)</th><th>Record GUID</th><th>Last name</th>"
      "<th>First name</th><th>E-mail</th><th>Report</th></tr>\n";
  for (auto row = oldest_first.rbegin(); row != oldest_first.rend(); ++row) {
    const StoreQuery& fields = row->fields;
    page += "<tr><td>" + std::to_string(row->sequence) + "</td><td>" +
            HtmlEscape(row->received_at) + "</td><td>" + HtmlEscape(fields.guid) + "</td><td>" +
            HtmlEscape(fields.last_name) + "</td><td>" + HtmlEscape(fields.first_name) +
            "</td><td>" + HtmlEscape(fields.email) + "</td><td>" + HtmlEscape(fields.report) +
            "</td></tr>\n";
  }
  page += "</table>\n</body></html>\n";
  return page;
}

std::string RenderReportListing(const std::vector<StoredReport>& oldest_first) {
  std::string listing;
  for (const StoredReport& row : oldest_first) {
    const StoreQuery& fields = row.fields;
    listing += fields.guid + '\t' + fields.last_name + '\t' + fields.first_name + '\t' +
               fields.email + '\t' + fields.report + '\n';
  }
  return listing;
}

}  // namespace reportlib
