/*
 * Lowers text in a single pass: a sequence is decoded to its code point, lowered and encoded
 * again, while a byte that starts no complete sequence is copied.
 */
#include "text/CaseFolding.h"

#include <locale.h>
#include <wctype.h>

#include <cctype>
#include <cstdint>

namespace reportlib {

std::string Folded(const std::string& text) {
  // Made once and kept for the life of the process. When the system has no C.UTF-8 locale it is
  // null, and letters beyond ASCII are then left as they are.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  std::string folded;
  folded.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3
                                          : (lead >> 3) == 30 ? 4 : 0;
    bool valid = length > 0 && i + length <= text.size();
    uint32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (size_t k = 1; valid && k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    // One byte is copied, not a whole sequence, since the next byte may start a good character.
    if (!valid) {
      folded += text[i++];
      continue;
    }
    if (utf8 != static_cast<locale_t>(0) || code < 0x80) {
      code = code < 0x80 ? static_cast<uint32_t>(std::tolower(static_cast<int>(code)))
                         : static_cast<uint32_t>(towlower_l(static_cast<wint_t>(code), utf8));
    }
    // The length is chosen anew because lowering can change it: the Kelvin sign U+212A takes three
    // bytes, its lower case k one.
    if (code < 0x80) {
      folded += static_cast<char>(code);
    } else if (code < 0x800) {
      folded += static_cast<char>(0xC0 | (code >> 6));
      folded += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      folded += static_cast<char>(0xE0 | (code >> 12));
      folded += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      folded += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      folded += static_cast<char>(0xF0 | (code >> 18));
      folded += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      folded += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      folded += static_cast<char>(0x80 | (code & 0x3F));
    }
    i += length;
  }
  return folded;
}

}  // namespace reportlib
