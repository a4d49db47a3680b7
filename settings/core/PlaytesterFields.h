// The checks of the main window's Ok button on the four settings fields,
// kept apart from the window so they can be tested on their own.
// Portable; pure functions on 8-bit text.
#pragma once

#include <string>

#include "core/PlaytesterSettings.h"

// Removes leading and trailing characters of code 32 or less (spaces and
// control characters).
std::string TrimControlChars(const std::string& text);

// The library URL as Ok stores it: trimmed like the other fields, with only
// its scheme and host in lower case (ASCII letters). Path, query, user name
// and port stay as typed: a web server may tell "/Entry.ASP" from
// "/entry.asp". A text without "scheme://" names no host, so it is only
// trimmed.
std::string NormaliseLibraryUrl(const std::string& typed);

// The message for the first blank field, in the order first name, last name,
// e-mail address, library URL; empty when every field holds something.
std::string FirstBlankFieldMessage(const PlaytesterSettings& fields);
