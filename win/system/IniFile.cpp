#include "win/system/IniFile.h"

#include "win/system/AnsiText.h"
#include "win/system/Utf8Text.h"

std::string IniFile::Read(const char* section, const char* key, const std::string& fallback) const {
  wchar_t value[2048];
  DWORD length =
      GetPrivateProfileStringW(Wide(section).c_str(), Wide(key).c_str(), Wide(fallback).c_str(),
                               value, 2048, Utf16(path_).c_str());
  return Ansi(std::wstring(value, length));
}

DWORD IniFile::Write(const char* section, const char* key, const std::string& value) const {
  if (WritePrivateProfileStringW(Wide(section).c_str(), Wide(key).c_str(), Wide(value).c_str(),
                                 Utf16(path_).c_str())) {
    return 0;
  }
  DWORD error = GetLastError();
  return error ? error : ERROR_WRITE_FAULT;
}
