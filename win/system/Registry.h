// Read-only access to registry values. Keys are opened with KEY_READ only, so
// reading HKEY_LOCAL_MACHINE works without administrator rights.
#pragma once

#include <windows.h>

#include <string>

// The string value `name` of root\subKey in the given registry view (0, or
// KEY_WOW64_32KEY / KEY_WOW64_64KEY), read through the wide calls and given
// as UTF-8 (Utf8Text.h): a stored path keeps every letter, whatever the ANSI
// code page. subKey, name and fallback are UTF-8 too. Returns `fallback` when
// the key cannot be opened or has no such value. Throws Exception when the
// value exists but is not a string, or cannot be read.
std::string ReadRegistryString(HKEY root, const std::string& subKey, const std::string& name,
                               const std::string& fallback, REGSAM view);
