// The pages' HTML writer: text put into a page is escaped unless raw markup
// is asked for by name. Html holds markup; it is made only from
//   - a character literal of the program's own markup: "<p class=\"x\">";
//   - Text(value): any text, escaped (& < > " ' ), for element text and
//     attribute values alike; Number(n) for a whole number;
//   - Html::Raw(markup): markup made elsewhere, spelled out where it is used.
// A std::string never becomes Html by itself, so `html + value` with an
// unescaped value does not compile. Pure value type.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace reportlib {

class Html {
 public:
  Html() = default;
  // The program's own markup (a literal; text from elsewhere is a std::string).
  Html(const char* markup) : markup_(markup) {}  // NOLINT: implicit by design
  // Markup that is already safe HTML, taken as it is.
  static Html Raw(std::string markup) {
    Html html;
    html.markup_ = std::move(markup);
    return html;
  }

  const std::string& str() const { return markup_; }
  bool empty() const { return markup_.empty(); }

  Html& operator+=(const Html& more) {
    markup_ += more.markup_;
    return *this;
  }
  friend Html operator+(Html first, const Html& second) { return first += second; }

 private:
  std::string markup_;
};

// Text escaped for HTML element text and attribute values.
Html Text(std::string_view text);

// A whole number in decimal.
Html Number(int64_t number);

// A labelled input of a form, its value filled in.
Html Input(const char* label, const char* name, const std::string& value,
           const char* type = "text");

// A coordinate as people read it: no more digits than it has (six at most).
std::string Coordinate(double value);

// The head of every page: the title, the library's stylesheet and script.
Html PageHead(const std::string& title);

// The bar between the pages of a list: "page N of M", with links to the
// newer (previous) and older (next) page where there is one; `link` gives
// a page's URL.
Html PagesNav(int64_t page, int64_t pages, const std::function<std::string(int64_t)>& link);

}  // namespace reportlib
