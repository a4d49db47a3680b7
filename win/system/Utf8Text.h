// File paths inside the program are UTF-8 text; the system's wide (W) calls
// take UTF-16. These two convert at each such call, so a folder whose name
// the ANSI code page cannot hold (a user's name in Polish or Chinese) still
// names itself. File contents are not paths: they keep their ANSI bytes.
//
// Both refuse what they cannot convert exactly (invalid UTF-8, a lone UTF-16
// surrogate) by throwing Exception: a character replaced on the way would
// name another file, the fault these helpers exist to prevent. Header-only,
// as AnsiText.h, so the tools and tests need no library.
#pragma once

#include <windows.h>

#include <string>

#include "core/Exception.h"

inline std::wstring Utf16(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  const int length = static_cast<int>(utf8.size());
  const int size =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, nullptr, 0);
  if (size <= 0) throw Exception("The path \"" + utf8 + "\" is not valid UTF-8 text.");
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, &wide[0], size);
  return wide;
}

inline std::string Utf8(const std::wstring& utf16) {
  if (utf16.empty()) return std::string();
  const int length = static_cast<int>(utf16.size());
  const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), length, nullptr,
                                       0, nullptr, nullptr);
  if (size <= 0) throw Exception("A path holds a character that UTF-8 cannot carry.");
  std::string narrow(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), length, &narrow[0], size,
                      nullptr, nullptr);
  return narrow;
}
