#include "win/system/Registry.h"

#include <vector>

#include "core/Exception.h"
#include "win/system/Handles.h"
#include "win/system/Utf8Text.h"

std::string ReadRegistryString(HKEY root, const std::string& subKey, const std::string& name,
                               const std::string& fallback, REGSAM view) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(root, Utf16(subKey).c_str(), 0, KEY_READ | view, &opened) != ERROR_SUCCESS) {
    return fallback;
  }
  ScopedRegKey key(opened);
  const std::wstring value_name = Utf16(name);
  // The value can change between the size query and the read: retry on growth.
  std::vector<wchar_t> data(256);
  for (;;) {
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    const LONG result = RegQueryValueExW(key.get(), value_name.c_str(), nullptr, &type,
                                         reinterpret_cast<BYTE*>(data.data()), &size);
    if (result == ERROR_FILE_NOT_FOUND) return fallback;
    if (result == ERROR_MORE_DATA) {
      data.resize(size / sizeof(wchar_t) + 1);
      continue;
    }
    if (result != ERROR_SUCCESS) {
      throw Exception("(ReadRegistryString) Unable to read registry value \"" + name + "\" of \"" +
                      subKey + "\", error " + std::to_string(result) + ".");
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
      throw Exception("(ReadRegistryString) Registry value \"" + name + "\" of \"" + subKey +
                      "\" is not a string.");
    }
    // Stored strings need not carry their terminator; stop at the first one.
    std::wstring text(data.data(), size / sizeof(wchar_t));
    const std::size_t end = text.find(L'\0');
    if (end != std::wstring::npos) text.resize(end);
    return Utf8(text);
  }
}
