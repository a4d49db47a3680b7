#include "win/system/ProgramFile.h"

#include <algorithm>
#include <vector>

#include "core/Exception.h"
#include "win/system/Utf8Text.h"

std::wstring ProgramFilePathW(size_t max_length) {
  // Room for max_length characters and the NUL; GetModuleFileNameW fills the
  // whole buffer when the path does not fit, so that case cannot be mistaken
  // for a path of exactly the buffer's length.
  std::vector<wchar_t> path(std::min<size_t>(MAX_PATH, max_length + 1));
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) {
      throw Exception("Unable to read the program file's path (Windows error " +
                      std::to_string(GetLastError()) + ").");
    }
    if (length < path.size()) return std::wstring(path.data(), length);
    if (path.size() > max_length) {
      throw Exception("The program file's path is longer than " + std::to_string(max_length) +
                      " characters.");
    }
    path.resize(std::min(path.size() * 2, max_length + 1));
  }
}

std::string ProgramFilePath(size_t max_length) { return Utf8(ProgramFilePathW(max_length)); }
