#include "win/com/ComServerRegistry.h"

#include <objbase.h>

#include <cwctype>
#include <vector>

#include "win/system/Handles.h"

namespace {

bool machine_classes_refused = false;

bool HasWhiteSpace(const std::wstring& text) {
  for (wchar_t c : text) {
    if (std::iswspace(c)) return true;
  }
  return false;
}

// The registry root and key path of key in scope.
HKEY ScopeRoot(ClassesScope scope) {
  return scope == ClassesScope::Machine ? HKEY_CLASSES_ROOT : HKEY_CURRENT_USER;
}
std::wstring ScopeKey(ClassesScope scope, const std::wstring& key) {
  return scope == ClassesScope::Machine ? key : L"Software\\Classes\\" + key;
}

// Where reads and deletions address the scope: never the merged view, so
// that what is read and removed is exactly that scope's own key.
HKEY ExactRoot(ClassesScope scope) {
  return scope == ClassesScope::Machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}
std::wstring ExactKey(const std::wstring& key) { return L"Software\\Classes\\" + key; }

std::vector<std::wstring> SubkeyNames(HKEY key) {
  // Collect the names first: deleting while enumerating shifts the indexes.
  std::vector<std::wstring> names;
  wchar_t name[256];
  for (DWORD index = 0;; ++index) {
    DWORD length = 256;
    if (RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    names.emplace_back(name, length);
  }
  return names;
}

}  // namespace

std::wstring GuidText(REFGUID guid) {
  wchar_t text[40] = {};
  StringFromGUID2(guid, text, 40);
  return text;
}

// The short (8.3) form of path, or path itself when the system has none.
std::wstring ShortPathOf(const std::wstring& path) {
  DWORD length = GetShortPathNameW(path.c_str(), nullptr, 0);
  if (length == 0) return path;
  std::vector<wchar_t> short_path(length);
  DWORD written = GetShortPathNameW(path.c_str(), short_path.data(), length);
  if (written == 0 || written >= length) return path;
  return std::wstring(short_path.data(), written);
}

std::wstring ServerPathForRegistration(const std::wstring& path) {
  return HasWhiteSpace(path) ? ShortPathOf(path) : path;
}

std::wstring AnsiSafePath(const std::wstring& path) {
  BOOL replaced = FALSE;
  const int size =
      WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, path.c_str(), static_cast<int>(path.size()),
                          nullptr, 0, nullptr, &replaced);
  return size > 0 && !replaced ? path : ShortPathOf(path);
}

std::wstring ServerCommandLinePath(const std::wstring& path) {
  const std::wstring server_path = ServerPathForRegistration(path);
  return HasWhiteSpace(server_path) ? L"\"" + server_path + L"\"" : server_path;
}

void RefuseMachineClassesForTesting(bool refuse) { machine_classes_refused = refuse; }
bool MachineClassesRefusedForTesting() { return machine_classes_refused; }

LONG WriteClassesRootString(const std::wstring& key, const wchar_t* value_name,
                            const std::wstring& data) {
  return WriteClassesString(ClassesScope::Machine, key, value_name, data);
}

LONG DeleteClassesTree(ClassesScope scope, const std::wstring& key) {
  if (scope == ClassesScope::Machine && machine_classes_refused) return ERROR_ACCESS_DENIED;
  return DeleteKeyTree(ExactRoot(scope), ExactKey(key));
}

LONG DeleteClassesKeyIfEmpty(ClassesScope scope, const std::wstring& key) {
  if (scope == ClassesScope::Machine && machine_classes_refused) return ERROR_ACCESS_DENIED;
  // RegDeleteKeyW refuses a key that still has subkeys.
  return RegDeleteKeyW(ExactRoot(scope), ExactKey(key).c_str());
}

std::wstring ReadClassesString(ClassesScope scope, const std::wstring& key,
                               const wchar_t* value_name) {
  HKEY raw = nullptr;
  if (RegOpenKeyExW(ExactRoot(scope), ExactKey(key).c_str(), 0, KEY_QUERY_VALUE, &raw) !=
      ERROR_SUCCESS) {
    return std::wstring();
  }
  ScopedRegKey opened(raw);
  DWORD type = 0;
  DWORD bytes = 0;
  if (RegQueryValueExW(opened.get(), value_name, nullptr, &type, nullptr, &bytes) !=
          ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return std::wstring();
  }
  std::vector<wchar_t> data(bytes / sizeof(wchar_t) + 1, L'\0');
  if (RegQueryValueExW(opened.get(), value_name, nullptr, &type,
                       reinterpret_cast<BYTE*>(data.data()), &bytes) != ERROR_SUCCESS) {
    return std::wstring();
  }
  return std::wstring(data.data());  // up to the first NUL
}

std::vector<std::wstring> ClassesSubkeys(ClassesScope scope, const std::wstring& key) {
  HKEY raw = nullptr;
  if (RegOpenKeyExW(ExactRoot(scope), ExactKey(key).c_str(), 0, KEY_ENUMERATE_SUB_KEYS, &raw) !=
      ERROR_SUCCESS) {
    return {};
  }
  ScopedRegKey opened(raw);
  return SubkeyNames(opened.get());
}

LONG WriteClassesString(ClassesScope scope, const std::wstring& key, const wchar_t* value_name,
                        const std::wstring& data) {
  if (scope == ClassesScope::Machine && machine_classes_refused) return ERROR_ACCESS_DENIED;
  HKEY raw = nullptr;
  LONG result = RegCreateKeyExW(ScopeRoot(scope), ScopeKey(scope, key).c_str(), 0, nullptr,
                                REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &raw, nullptr);
  if (result != ERROR_SUCCESS) return result;
  ScopedRegKey opened(raw);
  DWORD bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
  return RegSetValueExW(opened.get(), value_name, 0, REG_SZ,
                        reinterpret_cast<const BYTE*>(data.c_str()), bytes);
}

LONG DeleteKeyTree(HKEY root, const std::wstring& key) {
  HKEY raw = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | KEY_WRITE, &raw) == ERROR_SUCCESS) {
    ScopedRegKey opened(raw);
    for (const std::wstring& subkey : SubkeyNames(opened.get())) {
      DeleteKeyTree(opened.get(), subkey);
    }
  }
  return RegDeleteKeyW(root, key.c_str());
}
