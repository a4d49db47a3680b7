#include "win/system/Registry.h"

#include <vector>

#include "core/Exception.h"
#include "win/system/Handles.h"

std::string ReadRegistryString(HKEY root, const std::string& subKey, const std::string& name,
                               const std::string& fallback, REGSAM view) {
  HKEY opened = nullptr;
  if (RegOpenKeyExA(root, subKey.c_str(), 0, KEY_READ | view, &opened) != ERROR_SUCCESS) {
    return fallback;
  }
  ScopedRegKey key(opened);
  // The value can change between the size query and the read: retry on growth.
  std::vector<char> data(256);
  for (;;) {
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(data.size());
    const LONG result = RegQueryValueExA(key.get(), name.c_str(), nullptr, &type,
                                         reinterpret_cast<BYTE*>(data.data()), &size);
    if (result == ERROR_FILE_NOT_FOUND) return fallback;
    if (result == ERROR_MORE_DATA) {
      data.resize(size + 1);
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
    std::string text(data.data(), size);
    const std::size_t end = text.find('\0');
    if (end != std::string::npos) text.resize(end);
    return text;
  }
}
