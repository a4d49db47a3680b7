#include "access/PasswordPrompt.h"

#include <termios.h>
#include <unistd.h>

#include <iostream>

#include "core/Exception.h"

namespace reportlib {
namespace {

// One line of standard input without its line end; false at the end of input.
bool ReadLine(std::string& line) {
  if (!std::getline(std::cin, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// Prompts on standard error and reads a line with the terminal's echo off.
std::string ReadHidden(const std::string& prompt) {
  std::cerr << prompt << std::flush;
  termios saved{};
  const bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string line;
  const bool read = ReadLine(line);
  if (terminal) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  std::cerr << std::endl;
  if (!read) throw Exception("(ReadNewPassword) no password given");
  return line;
}

}  // namespace

std::string ReadNewPassword(const std::string& user) {
  std::string password;
  if (isatty(STDIN_FILENO)) {
    password = ReadHidden("password for " + user + ": ");
    if (ReadHidden("the same again: ") != password) {
      throw Exception("(ReadNewPassword) the two passwords differ; nothing written");
    }
  } else if (!ReadLine(password)) {
    throw Exception("(ReadNewPassword) no password on standard input");
  }
  if (password.empty()) throw Exception("(ReadNewPassword) an empty password is not taken");
  return password;
}

}  // namespace reportlib
