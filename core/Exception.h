// The program's one general error: an exception that carries one message text.
// Messages raised by our own classes name the class and operation in
// parentheses first, e.g. "(TMessageQueue::NextMessageIsPrepped) ...".
#pragma once

#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};
