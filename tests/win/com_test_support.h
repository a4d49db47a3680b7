// Small helpers shared by the in-process COM tests: a temporary folder per
// fixture, the path of the built gateway, BSTR and registry read-back.
#pragma once

#include <ole2.h>
#include <windows.h>

#include <string>

#include "support/TempFolder.h"
#include "win/system/AnsiText.h"
#include "win/system/Handles.h"

namespace comtest {

// A fresh folder under %TEMP% per fixture, the same as the end-to-end tests use.
using e2e::TempFolder;
using e2e::BinFolder;
using e2e::WriteFileBytes;

// The gateway is built beside this test program.
inline std::wstring BuiltGatewayPath() { return BinFolder() + L"\\Zarnic_PRJ.exe"; }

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
