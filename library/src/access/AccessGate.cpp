#include "access/AccessGate.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <sys/stat.h>

#include <algorithm>
#include <iostream>

#include "LogLine.h"
#include "access/PasswordHash.h"
#include "access/UsersFile.h"
#include "core/Base64.h"
#include "core/Exception.h"

namespace reportlib {
namespace {

constexpr const char* kChallenge = "Basic realm=\"report library\", charset=\"UTF-8\"";
constexpr const char* kNotFromHere =
    "this library answers only on its own machine until it has users: add them with "
    "report_library --add-user NAME --users FILE, then start it with --users FILE\n";
constexpr const char* kSignIn = "sign in with a user of the library's users file\n";

// Checked against when the name is unknown, so an unknown name takes as long
// as a wrong password (names cannot be told apart by the answer's time).
const std::string kStandInEntry = "pbkdf2-sha256:" + std::to_string(kPasswordIterations) + ":" +
                                  std::string(32, '0') + ":" + std::string(64, '0');

// A name as it may stand in a log line.
std::string Printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text.substr(0, 64)) out += (c < 0x20 || c == 0x7F) ? '?' : char(c);
  return out;
}

// "Basic <base64 of name:password>" -> name and password.
bool ReadBasic(const std::string& header, std::string& name, std::string& password) {
  const size_t space = header.find(' ');
  if (space == std::string::npos) return false;
  std::string scheme = header.substr(0, space);
  for (char& c : scheme) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  const size_t start = header.find_first_not_of(' ', space);
  std::string pair;
  if (scheme != "basic" || start == std::string::npos ||
      !Base64DecodeLine(header.substr(start, header.find_last_not_of(' ') + 1 - start), pair)) {
    return false;
  }
  const size_t colon = pair.find(':');
  if (colon == std::string::npos) return false;
  name = pair.substr(0, colon);
  password = pair.substr(colon + 1);
  return true;
}

AccessAnswer Refusal(int status, std::string body) {
  AccessAnswer answer;
  answer.status = status;
  answer.body = std::move(body);
  if (status == 401) answer.authenticate = kChallenge;
  return answer;
}

AccessAnswer Admitted(std::string user) {
  AccessAnswer answer;
  answer.admitted = true;
  answer.user = std::move(user);
  return answer;
}

}  // namespace

bool IsLoopbackAddress(const std::string& address) {
  in_addr v4;
  in6_addr v6;
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  if (inet_pton(AF_INET6, address.c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

bool IsLoopbackName(const std::string& host) {
  if (host == "localhost") return true;
  in_addr v4;
  in6_addr v6;
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

std::string HostName(const std::string& header) {
  if (!header.empty() && header[0] == '[') {
    const size_t close = header.find(']');
    return close == std::string::npos ? std::string() : header.substr(1, close - 1);
  }
  return header.substr(0, header.find(':'));
}

bool IsLoopbackClient(const ClientRequest& client) {
  // No Host at all: a program speaking HTTP/1.0, never a browser.
  return IsLoopbackAddress(client.remote_addr) && !client.forwarded &&
         (client.host.empty() || IsLoopbackName(HostName(client.host)));
}

std::string CanonicalAddress(const std::string& text) {
  in_addr v4;
  in6_addr v6;
  char canonical[INET6_ADDRSTRLEN] = {};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    inet_ntop(AF_INET, &v4, canonical, sizeof canonical);
  } else if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    inet_ntop(AF_INET6, &v6, canonical, sizeof canonical);
  }
  return canonical;
}

std::string ClientAddress(const std::string& peer, const std::vector<std::string>& forwarded_for,
                          const std::vector<std::string>& trusted_proxies) {
  const auto trusted = [&](const std::string& address) {
    const std::string canonical = CanonicalAddress(address);
    return !canonical.empty() && std::find(trusted_proxies.begin(), trusted_proxies.end(),
                                           canonical) != trusted_proxies.end();
  };
  if (!trusted(peer)) return peer;
  std::vector<std::string> hops;
  for (const std::string& line : forwarded_for) {
    size_t start = 0;
    while (start <= line.size()) {
      size_t end = line.find(',', start);
      if (end == std::string::npos) end = line.size();
      const size_t first = line.find_first_not_of(" \t", start);
      if (first != std::string::npos && first < end) {
        const size_t last = line.find_last_not_of(" \t", end - 1);
        hops.push_back(line.substr(first, last + 1 - first));
      }
      start = end + 1;
    }
  }
  for (auto hop = hops.rbegin(); hop != hops.rend(); ++hop) {
    if (!trusted(*hop)) return *hop;
  }
  return hops.empty() ? peer : hops.front();
}

bool AccessGate::FileStamp::operator==(const FileStamp& other) const {
  return device == other.device && inode == other.inode && size == other.size &&
         modified_ns == other.modified_ns;
}

AccessGate::AccessGate(std::string users_path) : users_path_(std::move(users_path)) {
  if (users_path_.empty()) throw Exception("(AccessGate) no users file named");
  unsigned char secret[32];
  if (RAND_bytes(secret, sizeof secret) != 1) throw Exception("(AccessGate) no random bytes");
  secret_.assign(reinterpret_cast<char*>(secret), sizeof secret);
  users_ = ReadUsersFile(users_path_);  // a bad file stops the start
  struct stat info {};
  if (stat(users_path_.c_str(), &info) == 0) {
    stamp_ = FileStamp{info.st_dev, info.st_ino, info.st_size,
                       info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec};
  }
}

size_t AccessGate::UserCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  ReloadIfChangedLocked();
  return users_.size();
}

std::vector<std::string> AccessGate::UserNames() {
  std::lock_guard<std::mutex> lock(mutex_);
  ReloadIfChangedLocked();
  std::vector<std::string> names;
  for (const auto& entry : users_) names.push_back(entry.first);
  return names;
}

void AccessGate::ReloadIfChangedLocked() {
  struct stat info {};
  std::optional<FileStamp> now;
  if (stat(users_path_.c_str(), &info) == 0) {
    now = FileStamp{info.st_dev, info.st_ino, info.st_size,
                    info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec};
  }
  if (now == stamp_) return;
  stamp_ = now;
  ++generation_;
  checked_.clear();
  try {
    users_ = ReadUsersFile(users_path_);
    Log("users file " + users_path_ + " read again: " + std::to_string(users_.size()) + " users");
  } catch (const std::exception& error) {
    // Fail closed: a file being edited, or gone, lets nobody in until it is whole again.
    users_.clear();
    Log(std::string(error.what()) + "; nobody may read until it is fixed");
  }
}

std::string AccessGate::Digest(const std::string& name, const std::string& password) const {
  const std::string message = name + '\0' + password;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), secret_.data(), static_cast<int>(secret_.size()),
       reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &length);
  return std::string(reinterpret_cast<char*>(digest), length);
}

AccessAnswer AccessGate::Decide(const ClientRequest& client,
                                SignInThrottle::Clock::time_point now) {
  if (!has_users_file()) {
    return IsLoopbackClient(client) ? Admitted("") : Refusal(403, kNotFromHere);
  }
  return SignIn(client, now);
}

AccessAnswer AccessGate::SignIn(const ClientRequest& client,
                                SignInThrottle::Clock::time_point now) {
  std::string name, password;
  if (client.authorization.empty()) return Refusal(401, kSignIn);
  const std::string address =
      client.client_address.empty() ? client.remote_addr : client.client_address;
  const bool readable = ReadBasic(client.authorization, name, password);
  const std::string digest = readable ? Digest(name, password) : std::string();
  std::string entry = kStandInEntry;
  unsigned long generation;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ReloadIfChangedLocked();
    generation = generation_;
    const auto user = users_.find(name);
    if (readable && user != users_.end()) {
      const auto checked = checked_.find(name);
      // A password the slow hash found right: no guess can get here.
      if (checked != checked_.end() && checked->second.size() == digest.size() &&
          CRYPTO_memcmp(checked->second.data(), digest.data(), digest.size()) == 0) {
        throttle_.Succeeded(address, name, false);
        return Admitted(name);
      }
      entry = user->second;
    }
  }
  // Reserved before the hash: guesses sent at once wait their turn.
  const std::chrono::seconds wait = throttle_.Reserve(address, name, now);
  if (wait.count() > 0) {
    AccessAnswer answer = Refusal(429, "too many failed sign-ins from your address: try again in " +
                                           std::to_string(wait.count()) + " s\n");
    answer.retry_after = wait.count();
    return answer;
  }
  // The slow part, outside the lock: other clients go on meanwhile.
  const bool known = entry != kStandInEntry;
  const bool right = CheckPassword(password, entry) && known && readable;
  if (!right) {
    Log("failed sign-in as \"" + Printable(name) + "\" from " + Printable(address));
    return Refusal(401, kSignIn);
  }
  throttle_.Succeeded(address, name, true);
  std::lock_guard<std::mutex> lock(mutex_);
  if (generation == generation_) checked_[name] = digest;
  return Admitted(name);
}

}  // namespace reportlib
