// Small free functions that prepare and judge requests to the central report
// library: the in-place percent-encoding of a verification query held in a
// fixed buffer, its safe-character test, the failure test for a status code
// and the test for a missing acknowledgement token. Pure functions on bytes;
// safe to call from any thread.
#pragma once

#include <stdexcept>
#include <string>

// Raised by TranslateSpaces when the encoded text would not fit its buffer.
// It carries the bare text "(TranslateSpaces) string too long." and is
// deliberately not the program's general Exception: callers that treat the
// two alike catch std::exception.
class TranslateSpacesError : public std::runtime_error {
 public:
  TranslateSpacesError();
};

// The token by which the library says yes.
inline constexpr const char kAcknowledgementToken[] = "!true!";

// A letter or digit of the "C" locale, or '='. These bytes pass unencoded.
bool IsUrlSafeChar(char c);

// Percent-encodes the NUL-terminated text in place. limit is the number of
// bytes, NUL included, that text may occupy. Every byte that is not safe is
// charged three bytes, also the ones that are dropped: bytes below 32 read as
// signed (control bytes and 0x80..0xFF). The rest of the unsafe bytes become
// "%" and two lowercase hex digits. Throws TranslateSpacesError before touching
// the text when the charge exceeds limit.
void TranslateSpaces(char* text, int limit);

// A field value for the store query: '%', '&', '=', '+' and '#' (which would
// end the field, start a new one, read as a blank or end the query), and the
// bytes a request line cannot hold (up to 0x20 and from 0x7F; the HTTP client
// escapes those anyway), become "%" and two upper-case hex digits. Every other
// byte passes as it is, so ordinary names and addresses are sent unchanged.
std::string EncodeQueryField(const std::string& value);

// True for a status code of 400 or above.
bool IsHttpError(int status_code);

// True when the response does not contain the acknowledgement token
// (byte for byte, case-sensitive).
bool ResponseLacksTrue(const std::string& response);
