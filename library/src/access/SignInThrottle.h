// Slows down password guessing without holding a thread. Attempts count per
// client address and user name: after a failed sign-in, the next try of that
// name from that address is taken only after a wait that doubles with each
// failure (1 s, 2 s, 4 s ... at most kMaxWait). The address as a whole has a
// wider budget: kFreeFailuresPerAddress failures of any names, then the same
// doubling waits for all of them. So one person's typos hold up only that
// person, while a guesser who changes names is slowed down as well.
//
// An attempt reserves its slot before its password is checked: it counts as
// a failure until Succeeded() takes it back, so guesses sent at once wait
// their turn instead of all being checked. Tries before their time are
// turned away at once, so a guesser costs neither a thread nor a slow hash.
// kForgetAfter without an attempt clears a record. Thread-safe.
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
  static constexpr int kFreeFailuresPerAddress = 10;
  // Records kept at most; beyond, those whose wait is over are forgotten first.
  static constexpr size_t kMaxRecords = 10000;

  // Reserves an attempt of `name` from `address`: zero when it may go on
  // (counted as failed until Succeeded), else how long it must still wait.
  std::chrono::seconds Reserve(const std::string& address, const std::string& name,
                               Clock::time_point now);
  // The name signed in from the address: its failures there are forgotten,
  // and after a reserved attempt the address gets that attempt back.
  void Succeeded(const std::string& address, const std::string& name, bool reserved);

 private:
  struct Record {
    int attempts = 0;  // failed or still being checked
    Clock::time_point last_attempt;
    Clock::time_point next_try;
  };
  Record& RecordLocked(const std::string& key, Clock::time_point now);
  void MakeRoomLocked(Clock::time_point now);

  std::mutex mutex_;
  std::map<std::string, Record> records_;
};

}  // namespace reportlib
