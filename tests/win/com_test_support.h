// Small helpers shared by the in-process COM tests: a temporary folder per
// fixture, the path of the built gateway, BSTR and registry read-back.
#pragma once

#include <ole2.h>
#include <windows.h>

#include <string>

#include "win/system/Handles.h"

namespace comtest {

// A fresh folder under %TEMP%, removed with everything in it at the end.
// Only name_hint may put blanks into the path (for the short-path cases).
class TempFolder {
 public:
  explicit TempFolder(const std::wstring& name_hint = L"com test") {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    static int counter = 0;
    path_ = std::wstring(temp) + name_hint + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(++counter);
    CreateDirectoryW(path_.c_str(), nullptr);
  }
  ~TempFolder() { RemoveTree(path_); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::wstring& path() const { return path_; }
  std::wstring Child(const std::wstring& name) const { return path_ + L"\\" + name; }

 private:
  static void RemoveTree(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        std::wstring child = folder + L"\\" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          RemoveTree(child);
        } else {
          DeleteFileW(child.c_str());
        }
      } while (FindNextFileW(search, &found));
      FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
  }

  std::wstring path_;
};

// The folder of this test program; the gateway is built beside it.
inline std::wstring BinFolder() {
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring self(path, length);
  return self.substr(0, self.find_last_of(L"\\/"));
}

inline std::wstring BuiltGatewayPath() { return BinFolder() + L"\\Zarnic_PRJ.exe"; }

inline void WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  ScopedFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  if (file)
    WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// An owned BSTR.
class Bstr {
 public:
  explicit Bstr(const wchar_t* text, UINT length) : value_(SysAllocStringLen(text, length)) {}
  explicit Bstr(const wchar_t* text) : value_(text ? SysAllocString(text) : nullptr) {}
  Bstr() = default;
  ~Bstr() { SysFreeString(value_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR get() const { return value_; }
  BSTR* put() {
    SysFreeString(value_);
    value_ = nullptr;
    return &value_;
  }

 private:
  BSTR value_ = nullptr;
};

// A REG_SZ value as stored, and how many bytes the registry holds for it.
struct RegString {
  bool found = false;
  DWORD type = 0;
  DWORD bytes = 0;
  std::wstring text;  // up to the first NUL
};

inline RegString ReadRegString(HKEY root, const std::wstring& key, const wchar_t* value_name) {
  RegString result;
  HKEY raw = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &raw) != ERROR_SUCCESS) return result;
  ScopedRegKey opened(raw);
  wchar_t data[1024] = {};
  DWORD bytes = sizeof(data) - sizeof(wchar_t);
  if (RegQueryValueExW(opened.get(), value_name, nullptr, &result.type,
                       reinterpret_cast<BYTE*>(data), &bytes) != ERROR_SUCCESS) {
    return result;
  }
  result.found = true;
  result.bytes = bytes;
  result.text = data;
  return result;
}

inline bool KeyExists(HKEY root, const std::wstring& key) {
  HKEY raw = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &raw) != ERROR_SUCCESS) return false;
  RegCloseKey(raw);
  return true;
}

}  // namespace comtest
