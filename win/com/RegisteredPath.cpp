#include "win/com/RegisteredPath.h"

#include <windows.h>

#include <cwctype>
#include <vector>

namespace {

// The path through one of the two path services (GetLongPathNameW,
// GetShortPathNameW); empty when the file does not exist.
using PathService = DWORD(WINAPI*)(LPCWSTR, LPWSTR, DWORD);
std::wstring Converted(PathService service, const std::wstring& path) {
  DWORD length = service(path.c_str(), nullptr, 0);
  if (length == 0) return std::wstring();
  std::vector<wchar_t> converted(length);
  DWORD written = service(path.c_str(), converted.data(), length);
  if (written == 0 || written >= length) return std::wstring();
  return std::wstring(converted.data(), written);
}

bool SameText(const wchar_t* a, size_t a_length, const std::wstring& b) {
  return CompareStringOrdinal(a, static_cast<int>(a_length), b.c_str(), static_cast<int>(b.size()),
                              TRUE) == CSTR_EQUAL;
}

// registered is form, quoted or not, then nothing or white space.
bool NamesForm(const std::wstring& registered, const std::wstring& form) {
  if (form.empty()) return false;
  const bool quoted = !registered.empty() && registered[0] == L'"';
  const size_t start = quoted ? 1 : 0;
  if (registered.size() < start + form.size()) return false;
  if (!SameText(registered.c_str() + start, form.size(), form)) return false;
  size_t end = start + form.size();
  if (quoted) {
    if (end >= registered.size() || registered[end] != L'"') return false;
    ++end;
  }
  return end == registered.size() || std::iswspace(registered[end]);
}

}  // namespace

bool RegisteredPathNamesFile(const std::wstring& registered, const std::wstring& file_path) {
  for (const std::wstring& form : {file_path, Converted(GetLongPathNameW, file_path),
                                   Converted(GetShortPathNameW, file_path)}) {
    if (NamesForm(registered, form)) return true;
  }
  return false;
}
