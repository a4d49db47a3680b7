#include "FormToken.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include "core/Exception.h"

namespace reportlib {

FormToken::FormToken() : secret_(32, '\0') {
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&secret_[0]),
                 static_cast<int>(secret_.size())) != 1) {
    throw Exception("(FormToken::FormToken) no random bytes for the form secret");
  }
}

FormToken::FormToken(std::string secret) : secret_(std::move(secret)) {}

std::string FormToken::For(const std::string& user) const {
  // The purpose first, so that the digest is of no use anywhere else.
  const std::string message = std::string("report-library form\n") + user;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (HMAC(EVP_sha256(), secret_.data(), static_cast<int>(secret_.size()),
           reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest,
           &length) == nullptr) {
    throw Exception("(FormToken::For) HMAC failed");
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string token;
  for (unsigned int i = 0; i < length; ++i) {
    token += kDigits[digest[i] >> 4];
    token += kDigits[digest[i] & 15];
  }
  return token;
}

bool FormToken::Accepts(const std::string& user, const std::string& token) const {
  const std::string expected = For(user);
  return token.size() == expected.size() &&
         CRYPTO_memcmp(token.data(), expected.data(), expected.size()) == 0;
}

bool IsSameOrigin(const std::string& origin, const std::string& host, bool over_https,
                  const std::string& fetch_site) {
  if (origin.empty() || origin == "null") return !host.empty() && fetch_site == "same-origin";
  if (host.empty()) return false;
  const std::string expected = (over_https ? "https://" : "http://") + host;
  if (origin.size() != expected.size()) return false;
  // Scheme and host name are compared without regard to ASCII case.
  for (size_t i = 0; i < origin.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(origin[i]) != lower(expected[i])) return false;
  }
  return true;
}

}  // namespace reportlib
