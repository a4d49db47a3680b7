// POSIX implementation of DurableFile.h: open/write/fsync/rename. The build
// compiles this file or DurableFileWin.cpp, never both.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/DurableFile.h"
#include "core/Exception.h"

namespace durable_file {
namespace {

[[noreturn]] void Fail(const char* operation, const std::string& path, int error) {
  throw Exception(std::string(operation) + " " + path + ": " + strerror(error));
}

class ScopedFd {
 public:
  explicit ScopedFd(int fd) : fd_(fd) {}
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  ~ScopedFd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, so the caller sees close's error (NFS reports write errors there).
  int Close() {
    int result = close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

// Returns 0 or the errno of the first failing write.
int WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}

// The rename itself lives in the directory: flush it, or a crash can bring
// the old name back.
void SyncDirectoryOf(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  ScopedFd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) Fail("open directory", dir, errno);
  if (fsync(fd.get()) != 0) Fail("fsync directory", dir, errno);
}

}  // namespace

bool ReadIfExists(const std::string& path, std::string* contents) {
  contents->clear();
  ScopedFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return false;
    Fail("open", path, errno);
  }
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = read(fd.get(), buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      contents->clear();
      Fail("read", path, error);
    }
    contents->append(buffer, static_cast<size_t>(n));
  }
}

void Replace(const std::string& path, const std::string& contents) {
  const std::string temp = TempPathFor(path);
  try {
    ScopedFd fd(open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd.get() < 0) Fail("create", temp, errno);
    if (int error = WriteAll(fd.get(), contents)) Fail("write", temp, error);
    if (fsync(fd.get()) != 0) Fail("fsync", temp, errno);
    if (fd.Close() != 0) Fail("close", temp, errno);
    if (rename(temp.c_str(), path.c_str()) != 0) Fail("rename onto", path, errno);
  } catch (const Exception&) {
    unlink(temp.c_str());
    throw;
  }
  SyncDirectoryOf(path);
}

namespace {

// Whether path no longer names the open file fd (deleted, or another file
// put in its place): what is appended to fd then would not be in the file
// at path.
bool Moved(int fd, const std::string& path) {
  struct stat open_file, at_path;
  if (fstat(fd, &open_file) != 0 || open_file.st_nlink == 0) return true;
  return stat(path.c_str(), &at_path) != 0 || at_path.st_ino != open_file.st_ino ||
         at_path.st_dev != open_file.st_dev;
}

}  // namespace

void AppendFile::Open(const std::string& path) {
  if (IsOpen() && path == path_ && !Moved(static_cast<int>(handle_), path)) return;
  Close();
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) Fail("open", path, errno);
  handle_ = fd;
  path_ = path;
}

void AppendFile::Close() {
  if (!IsOpen()) return;
  close(static_cast<int>(handle_));
  handle_ = kNoHandle;
}

void AppendFile::Append(const std::string& path, const std::string& bytes) {
  Open(path);
  const int fd = static_cast<int>(handle_);
  struct stat before;
  if (fstat(fd, &before) != 0) {
    const int error = errno;
    Close();
    Fail("stat", path, error);
  }
  try {
    if (int error = WriteAll(fd, bytes)) Fail("write", path, error);
    // fsync, not fdatasync: the new length must reach the disk with the data.
    if (fsync(fd) != 0) Fail("fsync", path, errno);
  } catch (const Exception&) {
    // Leave no half line behind for the next start to read.
    if (ftruncate(fd, before.st_size) == 0) fsync(fd);
    Close();
    throw;
  }
}

void Write(const std::string& path, const std::string& contents) {
  try {
    ScopedFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd.get() < 0) Fail("create", path, errno);
    if (int error = WriteAll(fd.get(), contents)) Fail("write", path, error);
    if (fsync(fd.get()) != 0) Fail("fsync", path, errno);
    if (fd.Close() != 0) Fail("close", path, errno);
  } catch (const Exception&) {
    unlink(path.c_str());
    throw;
  }
}

void MoveOver(const std::string& from, const std::string& to) {
  if (rename(from.c_str(), to.c_str()) != 0) {
    const int error = errno;
    unlink(from.c_str());
    Fail("rename onto", to, error);
  }
  SyncDirectoryOf(to);
}

bool MakeFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0777) == 0) return true;
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace durable_file
