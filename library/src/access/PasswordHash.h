// Salted, slow password hashes for the users file: PBKDF2-HMAC-SHA256
// (OpenSSL) with a fresh 16-byte salt per password. An entry reads
//   pbkdf2-sha256:<iterations>:<salt, hex>:<hash, hex>
// and carries its own iteration count, so older entries keep working when
// the default rises. Checking a password costs as long as making its hash
// (about 0.6 s at the default on a small server): guessing is slow.
#pragma once

#include <string>

namespace reportlib {

// OWASP's figure for PBKDF2-HMAC-SHA256.
inline constexpr int kPasswordIterations = 600000;

// A new entry for the password, with a fresh salt from the system's random source.
std::string HashPassword(const std::string& password, int iterations = kPasswordIterations);

// Whether the password is the one the entry was made from (compared in
// constant time). A malformed entry matches no password.
bool CheckPassword(const std::string& password, const std::string& entry);

// Whether the text has the form of an entry (scheme, a sane iteration
// count, hexadecimal salt and hash of their lengths).
bool IsPasswordEntry(const std::string& entry);

}  // namespace reportlib
