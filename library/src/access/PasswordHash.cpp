/*
 * Turns a password into a one-line text entry and checks a password against such an entry.
 * HashPassword draws a salt, runs Derive and joins the parts with colons; ParseEntry takes that
 * text apart again, and CheckPassword repeats Derive with the salt and count found there. The
 * functions share no state, but the same constants govern writing and parsing, so changing the
 * scheme or a length turns away entries already stored.
 */
#include "access/PasswordHash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <vector>

#include "core/Exception.h"

namespace reportlib {
namespace {

constexpr const char* kScheme = "pbkdf2-sha256";
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;
// Below this an entry is not slow; above it one check would hold a thread for minutes.
constexpr long kMinIterations = 1000;
constexpr long kMaxIterations = 100000000;

std::string Hex(const std::vector<unsigned char>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char byte : bytes) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
  return out;
}

// Takes lower-case digits only, as Hex writes them: "3f" gives 3, then 3 * 16 + 15 = 63. On false,
// out may hold the bytes read so far.
bool FromHex(const std::string& text, size_t bytes, std::vector<unsigned char>& out) {
  if (text.size() != bytes * 2) return false;
  out.clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    int value = 0;
    for (char c : text.substr(i, 2)) {
      value *= 16;
      if (c >= '0' && c <= '9') {
        value += c - '0';
      } else if (c >= 'a' && c <= 'f') {
        value += c - 'a' + 10;
      } else {
        return false;
      }
    }
    out.push_back(static_cast<unsigned char>(value));
  }
  return true;
}

std::vector<unsigned char> Derive(const std::string& password,
                                  const std::vector<unsigned char>& salt, int iterations) {
  std::vector<unsigned char> hash(kHashBytes);
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                        static_cast<int>(salt.size()), iterations, EVP_sha256(),
                        static_cast<int>(hash.size()), hash.data()) != 1) {
    throw Exception("(PasswordHash) PBKDF2 failed");
  }
  return hash;
}

struct Entry {
  int iterations = 0;
  std::vector<unsigned char> salt, hash;
};

bool ParseEntry(const std::string& text, Entry& entry) {
  std::vector<std::string> parts;
  for (size_t start = 0;;) {
    const size_t colon = text.find(':', start);
    // The last part has no colon after it, so its length is npos, meaning the rest of the text; a
    // trailing colon yields an empty last part.
    parts.push_back(text.substr(start, colon == std::string::npos ? colon : colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  // The number of parts is tested before they are indexed. Allowing at most nine digits keeps stol
  // from overflowing, while kMaxIterations, itself nine digits long, still passes.
  if (parts.size() != 4 || parts[0] != kScheme || parts[1].empty() || parts[1].size() > 9 ||
      parts[1].find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  const long iterations = std::stol(parts[1]);
  if (iterations < kMinIterations || iterations > kMaxIterations) return false;
  entry.iterations = static_cast<int>(iterations);
  return FromHex(parts[2], kSaltBytes, entry.salt) && FromHex(parts[3], kHashBytes, entry.hash);
}

}  // namespace

std::string HashPassword(const std::string& password, int iterations) {
  // The same limits as in ParseEntry: an entry made outside them would match no password.
  if (iterations < kMinIterations || iterations > kMaxIterations) {
    throw Exception("(HashPassword) iteration count out of range");
  }
  std::vector<unsigned char> salt(kSaltBytes);
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) {
    throw Exception("(HashPassword) no random bytes for the salt");
  }
  return std::string(kScheme) + ":" + std::to_string(iterations) + ":" + Hex(salt) + ":" +
         Hex(Derive(password, salt, iterations));
}

bool CheckPassword(const std::string& password, const std::string& text) {
  Entry entry;
  if (!ParseEntry(text, entry)) return false;
  const std::vector<unsigned char> hash = Derive(password, entry.salt, entry.iterations);
  // ParseEntry has made sure that entry.hash holds kHashBytes bytes, so the comparison stays
  // inside both buffers.
  return CRYPTO_memcmp(hash.data(), entry.hash.data(), kHashBytes) == 0;
}

bool IsPasswordEntry(const std::string& text) {
  Entry entry;
  return ParseEntry(text, entry);
}

}  // namespace reportlib
