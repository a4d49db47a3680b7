#include "app/QueueOwnership.h"

std::string TQueueOwnership::LockFileName(const std::string& queue_file_name) {
  return queue_file_name + ".lock";
}

TQueueOwnership::TQueueOwnership(const std::string& queue_file_name)
    : lock_file_name_(LockFileName(queue_file_name)),
      timRetryClaim("timRetryClaim", kRetryIntervalMs, false) {
  timRetryClaim.OnTimer = [this](TObject*) { Claim(); };
}

bool TQueueOwnership::Claim() {
  if (Owned()) return true;
  switch (lock_.Take(lock_file_name_)) {
    case TExclusiveFileLock::Result::kTaken:
      SetState(State::kOwned, std::string());
      timRetryClaim.SetEnabled(false);
      // Taken over from a copy that has gone: the clients may come here again.
      if (held_elsewhere_seen_ && OnOwnerChanged) OnOwnerChanged(true);
      return true;
    case TExclusiveFileLock::Result::kHeldElsewhere: {
      SetState(State::kHeldElsewhere, std::string());
      const bool first_time = !held_elsewhere_seen_;
      held_elsewhere_seen_ = true;
      timRetryClaim.SetEnabled(true);
      if (first_time && OnOwnerChanged) OnOwnerChanged(false);
      return false;
    }
    case TExclusiveFileLock::Result::kFailed:
      SetState(State::kFailed, lock_.FailureText());
      timRetryClaim.SetEnabled(true);
      return false;
  }
  return false;
}

void TQueueOwnership::SetState(State state, const std::string& failure) {
  std::lock_guard<std::mutex> hold(guard_);
  state_ = state;
  failure_ = failure;
}

bool TQueueOwnership::Claimed() const {
  std::lock_guard<std::mutex> hold(guard_);
  return state_ != State::kUnclaimed;
}

bool TQueueOwnership::Owned() const {
  std::lock_guard<std::mutex> hold(guard_);
  return state_ == State::kOwned;
}

std::string TQueueOwnership::WhyNotOwned() const {
  std::lock_guard<std::mutex> hold(guard_);
  switch (state_) {
    case State::kOwned:
      return std::string();
    case State::kUnclaimed:
      return "the COM Gateway is still starting.";
    case State::kHeldElsewhere:
      return "another copy of the COM Gateway owns it.";
    case State::kFailed:
      return "its lock file \"" + lock_file_name_ + "\" cannot be opened. " + failure_ + ".";
  }
  return std::string();
}
