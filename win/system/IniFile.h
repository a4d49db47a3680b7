// One INI file through the Windows profile service (GetPrivateProfileStringW,
// WritePrivateProfileStringW): lines end in CR LF, values are read back up to
// 2047 characters and written without leading or trailing blanks.
// The path is UTF-8 (Utf8Text.h) and reaches the system wide, so the file may
// lie in any folder; sections, keys and values are the program's ANSI text,
// and the file keeps them as ANSI bytes, as the ANSI service wrote them.
// Holds only the path; any thread, as the service allows.
#pragma once

#include <windows.h>

#include <string>

class IniFile {
 public:
  explicit IniFile(std::string path) : path_(std::move(path)) {}

  // The key's value, cut to 2047 characters, or fallback when the file, the
  // section or the key is missing. Never creates the file.
  std::string Read(const char* section, const char* key, const std::string& fallback) const;

  // Sets the key, creating the file, section and key as needed. Returns 0, or
  // the system's error code when the value could not be written.
  DWORD Write(const char* section, const char* key, const std::string& value) const;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};
