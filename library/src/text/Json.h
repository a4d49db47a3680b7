// JSON text for the exports and the store's group keys. Pure functions.
#pragma once

#include <string>
#include <string_view>

namespace reportlib {

// A JSON string, quotes included; `text` must be UTF-8.
std::string JsonString(std::string_view text);

}  // namespace reportlib
