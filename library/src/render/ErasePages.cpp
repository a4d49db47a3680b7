/*
 * Renders the two pages of an erasure as complete HTML strings: a confirmation that states the
 * count and may carry a form, and the result shown afterwards. Neither function erases anything;
 * the form only posts the selection and token to /_erase.
 */
#include "render/ErasePages.h"

#include "render/Html.h"

namespace reportlib {
namespace {

// Keeps number and noun together for the button: 1 gives "1 report", 0 and 2 give "0 reports" and
// "2 reports".
Html Reports(int64_t count) { return Number(count) + (count == 1 ? " report" : " reports"); }

}  // namespace

std::string RenderEraseConfirmation(const EraseConfirmationView& view) {
  Html html = PageHead("Erase \xE2\x80\x93 Central report library") +
              "<body>\n<header><p><a href=\"/\">\xE2\x86\x90 All reports</a></p>"
              "<h1>Erase reports</h1></header>\n<main>\n<p class=\"summary\">" +
              Text(view.what) + ": <span id=\"count\">" + Number(view.count) + "</span> " +
              (view.count == 1 ? "report" : "reports") + " will be erased.</p>\n";
  // The order matters: a zero count wins even when a token is present, and an empty token yields a
  // note in place of the form, so a button appears only with both a nonzero count and a token.
  if (view.count == 0) {
    html += "<p>Nothing to erase.</p>\n";
  } else if (view.token.empty()) {
    html +=
        "<p class=\"note\">Erasing needs signed-in users: start the library with"
        " --users FILE, so that every erasure names who made it.</p>\n";
  } else {
    html +=
        "<p>Erased reports are gone from the pages, the charts, the searches and the exports"
        " at once, and cannot be brought back.</p>\n"
        "<form class=\"erase\" method=\"post\" action=\"/_erase\">"
        "<input type=\"hidden\" name=\"" +
        Text(view.field) + "\" value=\"" + Text(view.value) +
        "\"><input type=\"hidden\" name=\"token\" value=\"" + Text(view.token) +
        "\"><button type=\"submit\" id=\"erase\" class=\"danger\">Erase " + Reports(view.count) +
        "</button> <a href=\"/\">Cancel</a></form>\n";
  }
  return (html + "</main>\n</body></html>\n").str();
}

// The count comes from the caller and is shown as given, so zero reads "0 reports erased."
std::string RenderErased(int64_t erased) {
  return (PageHead("Erased \xE2\x80\x93 Central report library") +
          "<body>\n<header><h1>Erased</h1></header>\n<main>\n<p class=\"summary\">"
          "<span id=\"erased\">" +
          Number(erased) + "</span> " + (erased == 1 ? "report" : "reports") +
          " erased.</p>\n<p><a id=\"back\" href=\"/\">All reports</a></p>\n"
          "</main>\n</body></html>\n")
      .str();
}

}  // namespace reportlib
