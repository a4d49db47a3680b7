// Text conversions of the kit's Windows part.
#pragma once

#include <string>
#include <string_view>

namespace zarnic {

// UTF-8 as UTF-16; an invalid byte becomes U+FFFD.
std::wstring WideFromUtf8(std::string_view text);

// The system's text for an HRESULT, in UTF-8, without the trailing line
// break; "HRESULT 0x…" when the system has none.
std::string SystemText(long hr);

}  // namespace zarnic
