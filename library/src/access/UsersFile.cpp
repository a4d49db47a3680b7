/*
 * Reads a text file of NAME:ENTRY lines into a map, and rewrites it when one user's entry is set.
 * Both paths go through ParseUsers, so a malformed line or a repeated name throws before anything
 * is returned or written. SetUserEntry then copies the text line by line with the one entry
 * exchanged or appended, and WriteReplacing puts the result in place through a second file and a
 * rename.
 */
#include "access/UsersFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "access/PasswordHash.h"
#include "core/Exception.h"

namespace reportlib {
namespace {

bool IsComment(const std::string& line) {
  // The first test also catches an empty line, so line[0] exists when it is read. A # after
  // leading blanks does not make a comment.
  return line.find_first_not_of(" \t\r") == std::string::npos || line[0] == '#';
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The name of a user's line, after checking the whole line.
std::string LineName(const std::string& line, const std::string& where) {
  std::string text = line;
  if (!text.empty() && text.back() == '\r') text.pop_back();
  const size_t colon = text.find(':');
  const std::string name = text.substr(0, colon);
  if (colon == std::string::npos || !IsUserName(name)) {
    throw Exception("(UsersFile) " + where + ": not NAME:ENTRY");
  }
  if (!IsPasswordEntry(text.substr(colon + 1))) {
    throw Exception("(UsersFile) " + where + ": not a password entry of report_library --add-user");
  }
  return name;
}

std::string ReadWhole(const std::string& path, bool& exists) {
  std::ifstream in(path, std::ios::binary);
  exists = static_cast<bool>(in);
  if (!exists) return std::string();
  std::ostringstream text;
  text << in.rdbuf();
  // An empty file sets failbit on text, not on in, so it passes here and yields an empty string.
  if (in.bad()) throw Exception("(UsersFile) cannot read " + path);
  return text.str();
}

[[noreturn]] void FailWrite(const std::string& what, const std::string& path) {
  throw Exception("(UsersFile) cannot " + what + " " + path + ": " + std::strerror(errno));
}

void WriteReplacing(const std::string& path, const std::string& text, const struct stat* old) {
  // In the same directory, so that the rename stays within one file system and a reader opens
  // either the old file or the complete new one.
  const std::string temporary = path + ".new";
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) FailWrite("create", temporary);
  bool ok = true;
  // The old file's owner first (possible as root), then its mode, before any byte is in.
  if (old != nullptr) {
    // Without root a refused change of owner is let pass, and the new file stays with whoever runs
    // this; for root it stops the write.
    if (fchown(fd, old->st_uid, old->st_gid) != 0 && geteuid() == 0) ok = false;
    ok = ok && fchmod(fd, old->st_mode & 07777) == 0;
  } else {
    ok = fchmod(fd, 0640) == 0;
  }
  // write may take just part of the text, so the loop goes on from where it stopped. EINTR is
  // retried, and a step of 0 counts as a failure instead of looping on.
  for (size_t written = 0; ok && written < text.size();) {
    const ssize_t step = write(fd, text.data() + written, text.size() - written);
    if (step < 0 && errno == EINTR) continue;
    ok = step > 0;
    if (ok) written += static_cast<size_t>(step);
  }
  ok = ok && fsync(fd) == 0;
  // Saved because close and unlink may change errno, which FailWrite reports.
  const int saved = errno;
  close(fd);
  if (!ok || rename(temporary.c_str(), path.c_str()) != 0) {
    if (ok) FailWrite("replace", path);
    unlink(temporary.c_str());
    errno = saved;
    FailWrite("write", temporary);
  }
}

}  // namespace

bool IsUserName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  // Unsigned, so that bytes above 0x7F, as in UTF-8 names, are accepted; as negative signed values
  // they would fail the first test. The limit of 64 counts bytes, not letters.
  for (unsigned char c : name) {
    if (c <= 0x20 || c == 0x7F || c == ':') return false;
  }
  return true;
}

std::map<std::string, std::string> ParseUsers(const std::string& text, const std::string& source) {
  std::map<std::string, std::string> users;
  const std::vector<std::string> lines = Lines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (IsComment(lines[i])) continue;
    const std::string where = source + " line " + std::to_string(i + 1);
    const std::string name = LineName(lines[i], where);
    // The entry has colons of its own, so it is cut by the name's length, just past the first
    // colon.
    std::string entry = lines[i].substr(name.size() + 1);
    if (!entry.empty() && entry.back() == '\r') entry.pop_back();
    if (!users.emplace(name, entry).second) {
      throw Exception("(UsersFile) " + where + ": " + name + " is there twice");
    }
  }
  return users;
}

std::map<std::string, std::string> ReadUsersFile(const std::string& path) {
  bool exists = false;
  const std::string text = ReadWhole(path, exists);
  if (!exists) throw Exception("(UsersFile) cannot read " + path + ": " + std::strerror(errno));
  return ParseUsers(text, path);
}

bool SetUserEntry(const std::string& path, const std::string& name, const std::string& entry) {
  if (!IsUserName(name)) throw Exception("(UsersFile) bad user name: " + name);
  bool exists = false;
  const std::string text = ReadWhole(path, exists);
  ParseUsers(text, path);  // never rewrite a file we do not understand
  std::string out;
  bool replaced = false;
  for (const std::string& line : Lines(text)) {
    if (!IsComment(line) && LineName(line, path) == name) {
      out += name + ":" + entry + "\n";
      replaced = true;
    } else {
      out += line + "\n";
    }
  }
  // The loop ends each line with a newline, even a last one that had none, so an added user starts
  // on a new line.
  if (!replaced) out += name + ":" + entry + "\n";
  struct stat old {};
  const bool have_old = exists && stat(path.c_str(), &old) == 0;
  WriteReplacing(path, out, have_old ? &old : nullptr);
  return replaced;
}

}  // namespace reportlib
