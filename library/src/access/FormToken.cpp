/*
 * Issues and checks the token that ties a form to its user, and judges whether a request's origin
 * matches the host it was sent to. LoadOrCreateSecret yields a key text for a FormToken; For turns
 * a user name into a token, and Accepts computes that token afresh and compares, so no issued
 * token is stored. With a different secret, tokens handed out before are no longer accepted.
 */
#include "access/FormToken.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "core/Exception.h"

namespace reportlib {
namespace {

std::string Hex(const unsigned char* bytes, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < size; ++i) {
    hex += digits[bytes[i] >> 4];
    hex += digits[bytes[i] & 15];
  }
  return hex;
}

bool IsHexSecret(const std::string& text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Lower-case ASCII, for comparing schemes and host names.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

std::string LoadOrCreateSecret(const std::string& path) {
  // O_EXCL makes creation fail with EEXIST when the path is taken, which leads to the reading
  // branch below; an existing secret is not overwritten.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
      close(fd);
      unlink(path.c_str());
      throw Exception("(LoadOrCreateSecret) no random bytes for " + path);
    }
    const std::string secret = Hex(bytes, sizeof bytes) + "\n";
    const bool written =
        write(fd, secret.data(), secret.size()) == static_cast<ssize_t>(secret.size()) &&
        fsync(fd) == 0;
    close(fd);
    if (!written) {
      // A partly written file left here would be found by the next call and refused as no secret.
      unlink(path.c_str());
      throw Exception("(LoadOrCreateSecret) cannot write " + path);
    }
    return secret.substr(0, 64);
  }
  if (errno != EEXIST) {
    throw Exception("(LoadOrCreateSecret) cannot create " + path + ": " + std::strerror(errno));
  }
  std::ifstream file(path);
  std::string secret;
  if (!file || !std::getline(file, secret) || !IsHexSecret(secret)) {
    throw Exception("(LoadOrCreateSecret) " + path +
                    " is not a form secret (64 hexadecimal digits); remove it to make a new one");
  }
  return secret;
}

std::string FormToken::For(const std::string& user) const {
  // The purpose first, so that the digest is of no use anywhere else.
  const std::string message = std::string("report-library form\n") + user;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // The key is the hexadecimal text itself, not the 32 bytes it spells; decoding it first would
  // change the tokens.
  if (HMAC(EVP_sha256(), secret_.data(), static_cast<int>(secret_.size()),
           reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest,
           &length) == nullptr) {
    throw Exception("(FormToken::For) HMAC failed");
  }
  return Hex(digest, length);
}

bool FormToken::Accepts(const std::string& user, const std::string& token) const {
  const std::string expected = For(user);
  // The length test comes first because CRYPTO_memcmp reads expected.size() bytes from both
  // buffers.
  return token.size() == expected.size() &&
         CRYPTO_memcmp(token.data(), expected.data(), expected.size()) == 0;
}

bool IsSameOrigin(const std::string& origin, const std::string& host,
                  const std::string& fetch_site) {
  if (!fetch_site.empty() && fetch_site != "same-origin") return false;
  if (host.empty()) return false;
  // A fetch_site that is present is "same-origin" by now, so this turns down an absent or "null"
  // Origin that comes without one.
  if (origin.empty() || origin == "null") return fetch_site == "same-origin";
  const std::string wanted = Lower(host);
  const std::string given = Lower(origin);
  return given == "http://" + wanted || given == "https://" + wanted;
}

}  // namespace reportlib
