#include "Triage.h"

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

#include "ReportViews.h"
#include "SqliteStatement.h"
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
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Lower-case ASCII, for comparing host names.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

void AddEvent(sqlite3* db, int64_t group, const std::string& user, const char* kind,
              const std::string& value) {
  Statement add = Prepare(db,
                          "INSERT INTO group_events (group_id, at, user, kind, value) VALUES"
                          " (?, strftime('%Y-%m-%d %H:%M:%f', 'now'), ?, ?, ?)",
                          "ApplyTriage");
  BindNumber(db, add.get(), 1, group);
  Bind(db, add.get(), 2, user);
  Bind(db, add.get(), 3, kind);
  Bind(db, add.get(), 4, value);
  if (sqlite3_step(add.get()) != SQLITE_DONE) FailSql(db, "ApplyTriage");
}

}  // namespace

const std::vector<std::string>& GroupStates() {
  static const std::vector<std::string> states = {"new", "confirmed", "fixed", "wontfix"};
  return states;
}

bool IsGroupState(const std::string& state) {
  const auto& states = GroupStates();
  return std::find(states.begin(), states.end(), state) != states.end();
}

std::string StateLabel(const std::string& state) {
  return state == "wontfix" ? "won't fix" : state;
}

std::string LoadOrCreateSecret(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
      close(fd);
      unlink(path.c_str());
      throw Exception("(LoadOrCreateSecret) no random bytes for " + path);
    }
    const std::string secret = Hex(bytes, sizeof bytes) + "\n";
    const bool written = write(fd, secret.data(), secret.size()) ==
                             static_cast<ssize_t>(secret.size()) &&
                         fsync(fd) == 0;
    close(fd);
    if (!written) {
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

std::string FormTokens::For(const std::string& user) const {
  const std::string message = "group triage\n" + user;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  HMAC(EVP_sha256(), secret_.data(), static_cast<int>(secret_.size()),
       reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &size);
  return Hex(digest, size);
}

bool FormTokens::Check(const std::string& user, const std::string& token) const {
  const std::string expected = For(user);
  return token.size() == expected.size() &&
         CRYPTO_memcmp(token.data(), expected.data(), expected.size()) == 0;
}

bool FromOwnPage(const std::string& origin, const std::string& host,
                 const std::string& fetch_site) {
  if (!fetch_site.empty() && fetch_site != "same-origin") return false;
  if (host.empty()) return false;
  const std::string wanted = Lower(host);
  const std::string given = Lower(origin);
  return given == "http://" + wanted || given == "https://" + wanted;
}

std::string ApplyTriage(ReportStore& store, int64_t group, const std::string& user,
                        const TriageChange& change, const std::vector<std::string>& users) {
  std::string value = change.value;
  if (change.action == "state") {
    if (!IsGroupState(value)) return "no such state: " + value;
  } else if (change.action == "assign") {
    if (!value.empty() && std::find(users.begin(), users.end(), value) == users.end()) {
      return "no such user: " + value;
    }
  } else if (change.action == "comment") {
    value = Utf8Text(value);  // a form of another charset is read as Windows-1252
    if (value.find_first_not_of(" \t\r\n") == std::string::npos) return "the comment is empty";
    if (value.size() > kMaxComment) {
      return "the comment is longer than " + std::to_string(kMaxComment) + " bytes";
    }
  } else {
    return "no such change: " + change.action;
  }
  std::string error;
  store.Change([&](sqlite3* db) {
    Statement current =
        Prepare(db, "SELECT assignee FROM report_groups WHERE id = ?", "ApplyTriage");
    BindNumber(db, current.get(), 1, group);
    if (sqlite3_step(current.get()) != SQLITE_ROW) {
      error = "no group " + std::to_string(group);
      return;
    }
    const std::string assignee = ColumnText(current.get(), 0);
    current.reset();
    if (change.action == "comment") {
      AddEvent(db, group, user, "comment", value);
      return;
    }
    const bool is_state = change.action == "state";
    if (!is_state && assignee == value) return;  // nothing to record
    // Setting a state, even the same one, acknowledges a regression.
    Statement update = Prepare(db,
                               is_state ? "UPDATE report_groups SET state = ?, regression = 0"
                                          " WHERE id = ?"
                                        : "UPDATE report_groups SET assignee = ? WHERE id = ?",
                               "ApplyTriage");
    Bind(db, update.get(), 1, value);
    BindNumber(db, update.get(), 2, group);
    if (sqlite3_step(update.get()) != SQLITE_DONE) FailSql(db, "ApplyTriage");
    AddEvent(db, group, user, is_state ? "state" : "assignee", value);
  });
  return error;
}

}  // namespace reportlib
