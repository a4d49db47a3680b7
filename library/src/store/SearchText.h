// What the searches of every store look in, built from a report's decoded
// text (CodePage.h) when it is stored. Pure functions.
#pragma once

#include <string>

#include "text/QueryParsing.h"

namespace reportlib {

// What a playtester search looks in: the last name, first name, address and
// "first last", apart, so that no match spans two of them.
std::string TesterText(const StoreQuery& text);

// What a text search looks in for one report.
std::string SearchText(const StoreQuery& text);

}  // namespace reportlib
