// The pages' one script, served as /_library.js: the pages hold no script of
// their own, so their Content-Security-Policy allows scripts from the
// library alone (PageHeaders.h).
#pragma once

namespace reportlib {

extern const char kLibraryScript[];

}  // namespace reportlib
