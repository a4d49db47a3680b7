/*
 * Makes the small pieces of markup that the pages are put together from; values, titles and links
 * pass through Text() here, so callers hand them over unescaped.
 */
#include "render/Html.h"

#include <cstdio>

namespace reportlib {

// One pass over the bytes, so an & written here is not escaped again, and UTF-8 letters pass
// unchanged. Escaping a value twice would show the entities to the reader.
Html Text(std::string_view text) {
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
  return Html::Raw(std::move(out));
}

Html Number(int64_t number) { return Html::Raw(std::to_string(number)); }

// Only the value is escaped: label, name and type must be literals.
Html Input(const char* label, const char* name, const std::string& value, const char* type) {
  return Html("<label>") + label + " <input type=\"" + type + "\" name=\"" + name + "\" value=\"" +
         Text(value) + "\"></label>";
}

// Trailing zeros go, so 12.50 reads "12.5"; from a million on the form changes, 1234567 reading
// "1.23457e+06".
std::string Coordinate(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

Html PageHead(const std::string& title) {
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
         "<title>" +
         Text(title) +
         "</title>\n<link rel=\"stylesheet\" href=\"/_library.css\">"
         "<script src=\"/_library.js\" defer></script></head>\n";
}

// Pages count from 1.
Html PagesNav(int64_t page, int64_t pages, const std::function<std::string(int64_t)>& link) {
  Html html = "<nav class=\"pages\">";
  if (page > 1) html += "<a href=\"" + Text(link(page - 1)) + "\">newer</a> ";
  html += "page " + Number(page) + " of " + Number(pages);
  if (page < pages) html += " <a href=\"" + Text(link(page + 1)) + "\">older</a>";
  return html + "</nav>\n";
}

}  // namespace reportlib
