// TQueueOwnership: which copy of the gateway may write a queue file. Copies
// can run side by side (two starts too close together, two Windows users
// sharing one folder), and each keeps its queue in memory and rewrites the
// whole file, so two writers would drop or double each other's reports.
// Only the copy that holds the queue's lock file ("<queue>.lock" beside it)
// opens the queue; the system releases the lock when that copy ends, dies
// included.
//
// A copy that finds the lock held by another copy keeps trying once a
// second and takes the queue over when the owner has gone.
// OnOwnerChanged tells the entry point when another copy turned out to own
// the queue (false: its clients belong there) and when this copy took it over
// afterwards (true). GUI thread (the COM apartment) for Claim and the event;
// Owned and WhyNotOwned may be read from any thread.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "win/gui/Timer.h"
#include "win/system/FileLock.h"

class TQueueOwnership {
 public:
  // The lock file beside the queue file.
  static std::string LockFileName(const std::string& queue_file_name);

  explicit TQueueOwnership(const std::string& queue_file_name);
  TQueueOwnership(const TQueueOwnership&) = delete;
  TQueueOwnership& operator=(const TQueueOwnership&) = delete;

  // Takes the queue for this copy unless it has it already; until it has it,
  // tries again every retry interval. Returns Owned().
  bool Claim();
  // Claimed at least once (the first use of the queue claims it).
  bool Claimed() const;
  bool Owned() const;
  // Why this copy may not open the queue now: a sentence part for the
  // intake's "not available" refusal.
  std::string WhyNotOwned() const;

  std::function<void(bool owned)> OnOwnerChanged;

  static constexpr UINT kRetryIntervalMs = 1000;
  // A test copy's shorter retry (app/core/Timings.h).
  void SetRetryInterval(UINT milliseconds) { timRetryClaim.SetInterval(milliseconds); }

 private:
  enum class State { kUnclaimed, kOwned, kHeldElsewhere, kFailed };
  void SetState(State state, const std::string& failure);

  const std::string lock_file_name_;
  TExclusiveFileLock lock_;
  TTimer timRetryClaim;
  mutable std::mutex guard_;  // state_ and failure_, for readers on other threads
  State state_ = State::kUnclaimed;
  std::string failure_;
  bool held_elsewhere_seen_ = false;
};
