/*
 * Keeps failure counts and earliest next tries in one mutex-guarded map, under two keys per
 * attempt: the address with the name, and the address alone. Reserve charges both records before
 * the password is checked, or charges neither and returns the remaining wait. Succeeded then
 * removes the name's record and, for a reserved attempt, takes one off the address's count.
 */
#include "access/SignInThrottle.h"

#include <algorithm>

namespace reportlib {
namespace {

// The key of a name from an address; an address alone is its own key.
std::string NameKey(const std::string& address, const std::string& name) {
  return address + '\n' + name;
}

// The wait after `attempts` failures when the first `free_attempts` cost nothing.
std::chrono::seconds WaitAfter(int attempts, int free_attempts) {
  if (attempts < free_attempts) return std::chrono::seconds(0);
  // With one free attempt, counts 1 to 6 give 1, 2, 4, 8, 16 and 30 s: the sixth would be 32, but
  // kMaxWait cuts it. Capping the doublings at 5 keeps the shift small.
  const int doublings = std::min(attempts - free_attempts, 5);
  return std::min<std::chrono::seconds>(std::chrono::seconds(1LL << doublings),
                                        SignInThrottle::kMaxWait);
}

std::chrono::seconds Left(SignInThrottle::Clock::time_point next_try,
                          SignInThrottle::Clock::time_point now) {
  if (now >= next_try) return std::chrono::seconds(0);
  // Rounded up: a client that waits this long may try.
  return std::chrono::ceil<std::chrono::seconds>(next_try - now);
}

}  // namespace

SignInThrottle::Record& SignInThrottle::RecordLocked(const std::string& key,
                                                     Clock::time_point now) {
  auto found = records_.find(key);
  if (found != records_.end() && now - found->second.last_attempt > kForgetAfter) {
    found->second = Record{};
  }
  if (found == records_.end()) found = records_.emplace(key, Record{}).first;
  return found->second;
}

std::chrono::seconds SignInThrottle::Reserve(const std::string& address, const std::string& name,
                                             Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Must come before the lookups: it may erase records, and the references taken below have to
  // stay valid. Adding to a std::map does not disturb them.
  MakeRoomLocked(now);
  Record& by_name = RecordLocked(NameKey(address, name), now);
  Record& by_address = RecordLocked(address, now);
  const std::chrono::seconds wait =
      std::max(Left(by_name.next_try, now), Left(by_address.next_try, now));
  // A refused try raises no count and moves no next_try, so trying early does not lengthen the
  // wait.
  if (wait.count() > 0) return wait;
  for (auto [record, free_attempts] :
       {std::pair<Record*, int>{&by_name, 1}, {&by_address, kFreeFailuresPerAddress}}) {
    record->attempts = std::min(record->attempts + 1, free_attempts + 16);
    record->last_attempt = now;
    record->next_try = now + WaitAfter(record->attempts, free_attempts);
  }
  return std::chrono::seconds(0);
}

void SignInThrottle::Succeeded(const std::string& address, const std::string& name,
                               bool reserved) {
  std::lock_guard<std::mutex> lock(mutex_);
  records_.erase(NameKey(address, name));
  const auto found = records_.find(address);
  if (!reserved || found == records_.end()) return;
  Record& record = found->second;
  record.attempts = std::max(0, record.attempts - 1);
  // Back below the free budget the address need not wait: 10 becomes 9 and the wait is dropped,
  // while 12 becomes 11 and next_try stands.
  if (record.attempts < kFreeFailuresPerAddress) record.next_try = Clock::time_point();
}

void SignInThrottle::MakeRoomLocked(Clock::time_point now) {
  // Reserve may add two records, one per key, hence the 2.
  if (records_.size() + 2 <= kMaxRecords) return;
  for (auto it = records_.begin(); it != records_.end();) {
    it = now >= it->second.next_try ? records_.erase(it) : std::next(it);
  }
  // Every record still waiting: forget one, rather than grow without bound.
  while (records_.size() + 2 > kMaxRecords) records_.erase(records_.begin());
}

}  // namespace reportlib
