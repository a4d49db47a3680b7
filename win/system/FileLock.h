// An exclusive lock on a small file of its own, held while the handle stays
// open. The system drops it when the handle closes, also when the process
// dies, so a crashed holder never locks others out; and it holds across
// sessions and users that share the folder, where a named mutex would not.
// The lock lies on the lock file only, never on the file it guards, whose
// rename-over must keep working. One thread at a time.
#pragma once

#include <string>

#include "win/system/Handles.h"

class TExclusiveFileLock {
 public:
  enum class Result {
    kTaken,          // this object holds the lock (now or already)
    kHeldElsewhere,  // another handle holds it: another process, or another lock object
    kFailed,         // the lock file cannot be opened (FailureText says why)
  };

  // Opens path (UTF-8; created when missing, never truncated) and locks it
  // without waiting. Holding it already is kTaken.
  Result Take(const std::string& path);
  // Lets go of the lock; nothing when not held.
  void Release() { file_.reset(); }
  bool Held() const { return file_.is_valid(); }
  // Why the last Take failed, in the system's words.
  const std::string& FailureText() const { return failure_; }

 private:
  ScopedFileHandle file_;
  std::string failure_;
};
