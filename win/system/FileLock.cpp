#include "win/system/FileLock.h"

#include "win/system/SystemError.h"
#include "win/system/Utf8Text.h"

TExclusiveFileLock::Result TExclusiveFileLock::Take(const std::string& path) {
  if (Held()) return Result::kTaken;
  // Shared for reading and writing: others may open the file to try their
  // own lock; the byte-range lock, not the sharing mode, says who holds it.
  // Never for deletion: while any copy has it open, nobody may delete it,
  // or (with POSIX delete semantics) a later start would lock a new file of
  // the same name and two copies would own one queue. An uninstaller opens
  // it exclusively to delete it, which fails while a copy has it open.
  ScopedFileHandle file(CreateFileW(Utf16(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    failure_ = SystemErrorText(GetLastError());
    return Result::kFailed;
  }
  OVERLAPPED at_start = {};
  if (!LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                  &at_start)) {
    const DWORD error = GetLastError();
    if (error == ERROR_LOCK_VIOLATION) return Result::kHeldElsewhere;
    failure_ = SystemErrorText(error);
    return Result::kFailed;
  }
  file_ = std::move(file);
  failure_.clear();
  return Result::kTaken;
}
