// Text from a Windows PC in the PC's ANSI code page, read as UTF-8.
//
// The gateway sends the playtester's names and address (and a game may send
// its report) in the ANSI code page of the PC it runs on, and says which in
// its "X-Ansi-Code-Page" header. Text that is valid UTF-8 is taken as UTF-8;
// any other is decoded with that code page through iconv. A byte the code
// page does not define becomes U+FFFD, which no search ever matches: it is
// shown, never guessed at. Thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "text/QueryParsing.h"

namespace reportlib {

// The code page a gateway that states none is taken to send.
constexpr int kDefaultCodePage = 1252;

// The Windows ANSI code pages the library reads: 874 (Thai), 932 (Japanese),
// 936 (Simplified Chinese), 949 (Korean), 950 (Traditional Chinese),
// 1250-1258 (Latin, Cyrillic, Greek, Turkish, Hebrew, Arabic, Baltic,
// Vietnamese), and 65001 (UTF-8).
bool IsKnownCodePage(int code_page);

// The header's number when it names a known code page, `fallback` otherwise
// (absent, empty, not a number, or a code page this library cannot read).
int CodePageOfHeader(const std::string& header, int fallback);

// `bytes` as UTF-8: unchanged when they are valid UTF-8, otherwise decoded
// with `code_page`, each byte it does not define as U+FFFD.
std::string DecodeCodePage(std::string_view bytes, int code_page);

// Length of the UTF-8 sequence at `at`, 0 when it is not a valid one
// (overlong, a surrogate, beyond U+10FFFF, cut short).
size_t Utf8Length(std::string_view text, size_t at);
bool IsUtf8(std::string_view text);

// True when `text` holds U+FFFD, the mark of a byte that could not be read.
bool HoldsUndecodable(std::string_view text);

// The store query as UTF-8: the names and the address decoded, and each
// name and value of the report whose decoded bytes are not UTF-8 decoded
// and written back as UTF-8 (its own '%', '&' and '=' escaped), so that the
// report reads as before, part by part, in the playtester's letters.
StoreQuery DecodedQuery(const StoreQuery& received, int code_page);

}  // namespace reportlib
