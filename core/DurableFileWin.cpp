// Windows implementation of DurableFile.h: CreateFileW/WriteFile,
// FlushFileBuffers and MoveFileExW. The core's only <windows.h>.
// Paths come in as UTF-8 (the program's form of a path) and reach the system
// in UTF-16, so the queue works from a folder that the ANSI code page cannot
// name. The conversion is the core's own: core never includes win/.
#include <windows.h>

#include <algorithm>
#include <string>

#include "core/DurableFile.h"
#include "core/Exception.h"
#include "core/StepTrace.h"

namespace durable_file {
namespace {

// Closes the file on every way out. The core keeps its own small guard (as
// leveldb's env_windows.cc does) so that it needs nothing from win/.
class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ~ScopedHandle() { Close(); }

  bool is_valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  void Close() {
    if (is_valid()) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

[[noreturn]] void Fail(const char* operation, const std::string& path, DWORD error) {
  throw Exception(std::string(operation) + " " + path + ": Windows error " + std::to_string(error));
}

// The path in UTF-16. Invalid UTF-8 is refused, never replaced: a replaced
// character would name another file.
std::wstring WidePath(const std::string& path) {
  if (path.empty()) return std::wstring();
  const int length = static_cast<int>(path.size());
  const int size =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), length, nullptr, 0);
  if (size <= 0) Fail("convert the path", path, GetLastError());
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), length, &wide[0], size);
  return wide;
}

// Returns 0 or the error of the first failing write.
DWORD WriteAll(HANDLE file, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr)) return GetLastError();
    if (written == 0) return ERROR_WRITE_FAULT;
    done += written;
  }
  return 0;
}

}  // namespace

bool ReadIfExists(const std::string& path, std::string* contents) {
  contents->clear();
  ScopedHandle file(CreateFileW(WidePath(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.is_valid()) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
    Fail("open", path, error);
  }
  char buffer[64 * 1024];
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr)) {
      DWORD error = GetLastError();
      contents->clear();
      Fail("read", path, error);
    }
    if (read == 0) return true;
    contents->append(buffer, read);
  }
}

void Replace(const std::string& path, const std::string& contents) {
  const std::string temp = TempPathFor(path);
  const std::wstring wide_path = WidePath(path), wide_temp = WidePath(temp);
  try {
    ScopedHandle file(CreateFileW(wide_temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.is_valid()) Fail("create", temp, GetLastError());
    if (DWORD error = WriteAll(file.get(), contents)) Fail("write", temp, error);
    if (!FlushFileBuffers(file.get())) Fail("flush", temp, GetLastError());
    file.Close();
    // WRITE_THROUGH: the call returns only once the rename is on the disk.
    if (!MoveFileExW(wide_temp.c_str(), wide_path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      Fail("rename onto", path, GetLastError());
  } catch (const Exception&) {
    DeleteFileW(wide_temp.c_str());
    throw;
  }
}

namespace {

// Whether the file behind handle was deleted (it then vanishes from its
// folder, or already has, and what is appended to it with it).
bool Deleted(HANDLE handle) {
  FILE_STANDARD_INFO info = {};
  if (!GetFileInformationByHandleEx(handle, FileStandardInfo, &info, sizeof info)) return true;
  return info.DeletePending || info.NumberOfLinks == 0;
}

}  // namespace

void AppendFile::Open(const std::string& path) {
  if (IsOpen() && path == path_ && !Deleted(reinterpret_cast<HANDLE>(handle_))) return;
  Close();
  HANDLE file;
  {
    step_trace::Scope timed(step_trace::Step::kAppendOpen);
    // Others may delete or rename it meanwhile, as when it was opened for
    // each append; a deleted file is noticed before the next append.
    file = CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (file == INVALID_HANDLE_VALUE) Fail("open", path, GetLastError());
  handle_ = reinterpret_cast<std::intptr_t>(file);
  path_ = path;
}

void AppendFile::Close() {
  if (!IsOpen()) return;
  step_trace::Scope timed(step_trace::Step::kAppendClose);
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = kNoHandle;
}

void AppendFile::Append(const std::string& path, const std::string& bytes) {
  Open(path);
  const HANDLE file = reinterpret_cast<HANDLE>(handle_);
  LARGE_INTEGER zero = {}, before = {};
  if (!SetFilePointerEx(file, zero, &before, FILE_END)) {
    const DWORD error = GetLastError();
    Close();
    Fail("seek", path, error);
  }
  try {
    {
      step_trace::Scope timed(step_trace::Step::kAppendWrite);
      if (DWORD error = WriteAll(file, bytes)) Fail("write", path, error);
    }
    step_trace::Scope timed(step_trace::Step::kAppendFlush);
    if (!FlushFileBuffers(file)) Fail("flush", path, GetLastError());
  } catch (const Exception&) {
    // Leave no half line behind for the next start to read.
    if (SetFilePointerEx(file, before, nullptr, FILE_BEGIN) && SetEndOfFile(file))
      FlushFileBuffers(file);
    Close();
    throw;
  }
}

void Write(const std::string& path, const std::string& contents) {
  const std::wstring wide_path = WidePath(path);
  try {
    ScopedHandle file(CreateFileW(wide_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.is_valid()) Fail("create", path, GetLastError());
    if (DWORD error = WriteAll(file.get(), contents)) Fail("write", path, error);
    if (!FlushFileBuffers(file.get())) Fail("flush", path, GetLastError());
  } catch (const Exception&) {
    DeleteFileW(wide_path.c_str());
    throw;
  }
}

void MoveOver(const std::string& from, const std::string& to) {
  const std::wstring wide_from = WidePath(from), wide_to = WidePath(to);
  // WRITE_THROUGH: the call returns only once the rename is on the disk.
  if (!MoveFileExW(wide_from.c_str(), wide_to.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    DeleteFileW(wide_from.c_str());
    Fail("rename onto", to, error);
  }
}

bool MakeFolder(const std::string& path) {
  std::wstring wide;
  try {
    wide = WidePath(path);
  } catch (const Exception&) {
    return false;  // no folder can be named so
  }
  if (CreateDirectoryW(wide.c_str(), nullptr)) return true;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace durable_file
