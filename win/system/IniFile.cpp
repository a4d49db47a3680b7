#include "win/system/IniFile.h"

std::string IniFile::Read(const char* section, const char* key, const std::string& fallback) const {
  char value[2048];
  DWORD length =
      GetPrivateProfileStringA(section, key, fallback.c_str(), value, sizeof value, path_.c_str());
  return std::string(value, length);
}

DWORD IniFile::Write(const char* section, const char* key, const std::string& value) const {
  if (WritePrivateProfileStringA(section, key, value.c_str(), path_.c_str())) return 0;
  DWORD error = GetLastError();
  return error ? error : ERROR_WRITE_FAULT;
}
