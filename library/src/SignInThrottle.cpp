#include "SignInThrottle.h"

#include <algorithm>

namespace reportlib {

std::chrono::seconds SignInThrottle::WaitLeft(const std::string& address, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = records_.find(address);
  if (found == records_.end() || now >= found->second.next_try) return std::chrono::seconds(0);
  // Rounded up: a client that waits this long may try.
  return std::chrono::ceil<std::chrono::seconds>(found->second.next_try - now);
}

void SignInThrottle::Failed(const std::string& address, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = records_.find(address);
  if (found != records_.end() && now - found->second.last_failure > kForgetAfter) {
    records_.erase(found);
    found = records_.end();
  }
  if (found == records_.end()) {
    MakeRoomLocked(now);
    found = records_.emplace(address, Record{}).first;
  }
  Record& record = found->second;
  record.failures = std::min(record.failures + 1, 16);
  record.last_failure = now;
  const std::chrono::seconds wait =
      std::min<std::chrono::seconds>(std::chrono::seconds(1LL << (record.failures - 1)), kMaxWait);
  record.next_try = now + wait;
}

void SignInThrottle::Succeeded(const std::string& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  records_.erase(address);
}

void SignInThrottle::MakeRoomLocked(Clock::time_point now) {
  if (records_.size() < kMaxAddresses) return;
  for (auto it = records_.begin(); it != records_.end();) {
    it = now >= it->second.next_try ? records_.erase(it) : std::next(it);
  }
  // Every address still waiting: forget one, rather than grow without bound.
  if (records_.size() >= kMaxAddresses) records_.erase(records_.begin());
}

}  // namespace reportlib
