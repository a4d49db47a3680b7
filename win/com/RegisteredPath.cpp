#include "win/com/RegisteredPath.h"

#include <windows.h>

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

// What may follow a program's name on a command line: Windows ends an
// unquoted name at a blank or a tab only.
bool EndsName(const std::wstring& registered, size_t end, bool whole) {
  if (end == registered.size()) return true;
  return !whole && (registered[end] == L' ' || registered[end] == L'\t');
}

// registered is form, quoted or not, then the end (or, unless whole, a
// blank or a tab and more).
bool NamesForm(const std::wstring& registered, const std::wstring& form, bool whole) {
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
  return EndsName(registered, end, whole);
}

bool NamesAnyForm(const std::wstring& registered, const std::wstring& file_path, bool whole) {
  for (const std::wstring& form : {file_path, Converted(GetLongPathNameW, file_path),
                                   Converted(GetShortPathNameW, file_path)}) {
    if (NamesForm(registered, form, whole)) return true;
  }
  return false;
}

}  // namespace

bool RegisteredPathNamesFile(const std::wstring& registered, const std::wstring& file_path) {
  return NamesAnyForm(registered, file_path, false);
}

bool RegisteredPathIsFile(const std::wstring& registered, const std::wstring& file_path) {
  return NamesAnyForm(registered, file_path, true);
}
