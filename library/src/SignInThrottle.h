// Slows down password guessing without holding a thread: after a failed
// sign-in, the next try from the same client address is taken only after a
// wait that doubles with each failure (1 s, 2 s, 4 s ... at most kMaxWait).
// Tries before then are turned away at once, without checking the password,
// so a guesser costs neither a thread nor a slow hash. Clients at other
// addresses are never held up. A success, or kForgetAfter without a failure,
// clears an address. Thread-safe.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace reportlib {

class SignInThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kMaxWait{30};
  static constexpr std::chrono::minutes kForgetAfter{15};
  // Addresses remembered at most; beyond, those whose wait is over are forgotten first.
  static constexpr size_t kMaxAddresses = 10000;

  // How long the address must still wait before its next try (zero: it may try now).
  std::chrono::seconds WaitLeft(const std::string& address, Clock::time_point now);
  void Failed(const std::string& address, Clock::time_point now);
  void Succeeded(const std::string& address);

 private:
  struct Record {
    int failures = 0;
    Clock::time_point last_failure;
    Clock::time_point next_try;
  };
  void MakeRoomLocked(Clock::time_point now);

  std::mutex mutex_;
  std::map<std::string, Record> records_;
};

}  // namespace reportlib
