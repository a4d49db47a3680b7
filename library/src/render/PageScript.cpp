#include "render/PageScript.h"

namespace reportlib {

// "Play here" opens the launch page in a window of its own: the gateway
// closes the whole window it finds, so a tab would take the tester lead's
// other tabs with it. Without the script the link still opens the page.
const char kLibraryScript[] = R"(document.addEventListener('click', function (event) {
  var link = event.target.closest ? event.target.closest('a.play') : null;
  if (!link) return;
  event.preventDefault();
  window.open(link.href, '_blank', 'popup=yes,width=520,height=260');
});
)";

}  // namespace reportlib
