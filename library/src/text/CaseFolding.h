// Case-insensitive matching of decoded report text, the same in every store:
// text is folded to lower case character by character, then compared.
#pragma once

#include <string>

namespace reportlib {

// UTF-8 text in lower case, character by character (any script, as the
// C library's UTF-8 locale knows it); bytes that are not UTF-8 stay as they are.
std::string Folded(const std::string& text);

}  // namespace reportlib
