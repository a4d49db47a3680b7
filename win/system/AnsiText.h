// Conversions between the system's ANSI code page and UTF-16: the program's
// text is 8-bit ANSI, COM and WinHTTP speak UTF-16. The system's standard
// conversion, no special flags: characters the code page lacks become its
// replacement character. The one home of these conversions for the gateway,
// the tools and the tests (header-only, so the tools need no library).
#pragma once

#include <windows.h>

#include <string>

#include "core/Exception.h"

inline std::string Ansi(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  int size = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                 nullptr, nullptr);
  if (size <= 0) throw Exception("Unable to convert text to the ANSI code page.");
  std::string narrow(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), &narrow[0], size,
                      nullptr, nullptr);
  return narrow;
}

inline std::wstring Wide(const std::string& ansi) {
  if (ansi.empty()) return std::wstring();
  int size = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
  if (size <= 0) throw Exception("Unable to convert text from the ANSI code page.");
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), &wide[0], size);
  return wide;
}
