// The library's own stylesheet, served as /_library.css: compact rows,
// readable system type, the filters on top. Nothing is loaded from elsewhere.
#pragma once

namespace reportlib {

extern const char kLibraryStylesheet[];

}  // namespace reportlib
