// Stored bytes as people read them, in UTF-8: the decoding every page,
// export and the store's own indexes share, so that what is searched is what
// is shown. Pure functions.
#pragma once

#include <string>
#include <string_view>

namespace reportlib {

// A stored field as a person reads it, in UTF-8: "%XX" escapes decoded (a
// '%' without two hexadecimal digits stays as it is; '+' stays '+'), text
// that is not UTF-8 read as Windows-1252 (the gateway sends the playtester's
// ANSI text), CR LF as one line break, and other control bytes shown as U+FFFD.
std::string ReadableText(std::string_view raw);

// Stored bytes as UTF-8 text, decoded as the page decodes them: text that is
// UTF-8 stays as it is, any other is read as Windows-1252 (the gateway sends
// the playtester's ANSI text). Nothing else changes: "%XX" escapes and
// control bytes stay. Every listing and export writes its fields through
// this, so it is valid UTF-8 whatever arrived.
std::string Utf8Text(std::string_view bytes);

// The received time as stored ("YYYY-MM-DD HH:MM:SS.SSS", UTC) in ISO 8601
// with its zone, for programs: "YYYY-MM-DDTHH:MM:SS.SSSZ".
std::string ReceivedIso(const std::string& received_at);

// A field the library keeps decoded (the names and the address) as a person
// reads it: ReadableText without decoding a second time, so a name that holds
// "%3C" shows "%3C".
std::string ReadableDecodedText(std::string_view bytes);

// UTF-8 text as Windows-1252 bytes, the code page the gateway's playtesters
// type their names in; false when a character has no place in it.
bool ToWindows1252(std::string_view utf8, std::string& bytes);

}  // namespace reportlib
