// The few file operations the report queue needs, each one on disk when it
// returns, so that a crash at any moment leaves either the state before the
// call or the state after it. Portable code reaches the file system for its
// data files only through these functions; each platform has one file that
// implements them (DurableFilePosix.cpp, DurableFileWin.cpp).
//
// No file stays open between calls, except through an AppendFile, whose
// owner closes it before the file is renamed over or replaced: on Windows a
// file held open by another handle cannot be replaced by a rename.
//
// Thread-safety: calls on different paths are independent; the caller
// serialises calls on one path.
// Failure: every operation throws Exception with a message that names the
// file it was working on and the system's reason.
#pragma once

#include <cstdint>
#include <string>

namespace durable_file {

// Reads the whole file at path into *contents and returns true; returns false
// (and leaves *contents empty) when no file exists there. Throws when the file
// exists but cannot be opened or read.
bool ReadIfExists(const std::string& path, std::string* contents);

// Makes contents the file's complete content, creating the file if needed:
// writes TempPathFor(path), flushes it to the disk and renames it over path
// (on POSIX the directory is flushed too). A crash leaves the old or the new
// file whole, never a mix; at worst a stale temporary file stays behind, and
// the next Replace overwrites it. On failure the temporary file is removed and
// the file at path is untouched.
void Replace(const std::string& path, const std::string& contents);

// Appends bytes at the end of the existing file at path and flushes the file
// to the disk; bytes written before stay untouched. Throws when no file exists
// at path. If the write or the flush fails, the file is cut back to its old
// length (best effort) before the error is thrown. A crash in the middle can
// leave any leading part of bytes at the end of the file.
void Append(const std::string& path, const std::string& bytes);

// Append through a handle kept open from one append to the next, for a
// writer that appends often: the file is opened by its path once, not at
// every append. Each Append keeps Append's promise above. The handle is
// closed by Close, by the destructor and after a failed append; the next
// Append opens the file again. Close it before the file is renamed over,
// replaced or removed. Not thread-safe: the owner serialises the calls.
class AppendFile {
 public:
  AppendFile() = default;
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  void Append(const std::string& path, const std::string& bytes);
  void Close();
  bool IsOpen() const { return handle_ != kNoHandle; }

 private:
  static constexpr std::intptr_t kNoHandle = -1;
  // Opens path when no handle is open, or one on another path. Throws when
  // no file exists at path.
  void Open(const std::string& path);

  std::intptr_t handle_ = kNoHandle;  // the system's handle (HANDLE, file descriptor)
  std::string path_;                  // the path it was opened by
};

// The two halves of Replace for a writer that adds to the new content before
// it takes its place. Write makes contents the complete content of the file at
// path (created or truncated) and flushes it to the disk; on failure the file
// is removed. MoveOver renames from over to, durably (on POSIX the folder is
// flushed too); on failure from is removed and to is untouched, unless only
// that last flush failed.
void Write(const std::string& path, const std::string& contents);
void MoveOver(const std::string& from, const std::string& to);

// Makes the folder at path (its parent must exist). True when a folder is
// there afterwards, made now or before. Never throws: a caller that cannot
// do without the folder finds out when it writes into it.
bool MakeFolder(const std::string& path);

// The temporary file that Replace writes beside path.
std::string TempPathFor(const std::string& path);

}  // namespace durable_file
