// reg-tree: a test tool that prints registry keys with everything below them
// (subkeys, value names, types and data) in one process, where "reg query /s"
// would take one Wine start per key and view. The setup test compares two
// such prints to see that a step left a registration alone.
//   reg-tree <32|64>:<root>\<path> ...     root: HKCR, HKCU or HKLM
// Prints "== <view>-bit view: <key>" and the tree, or "(absent)". Exit code 0,
// or 1 with a message for an argument it cannot read or text it cannot print.
// Never for real machines.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "win/system/Utf8Text.h"

namespace {

// The text of string data, without the terminating zeros; the strings of a
// REG_MULTI_SZ joined by " | ".
std::string StringData(const std::vector<BYTE>& data, DWORD type) {
  std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  if (type == REG_MULTI_SZ) {
    for (wchar_t& c : text) {
      if (c == L'\0') c = L'|';
    }
  }
  return Utf8(text);
}

std::string Data(const std::vector<BYTE>& data, DWORD type) {
  if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
    return StringData(data, type);
  }
  std::string hex;
  char byte[4];
  for (BYTE b : data) {
    std::snprintf(byte, sizeof(byte), "%02x", b);
    hex += byte;
  }
  return hex;
}

void PrintTree(HKEY key, const std::string& path, REGSAM view_flag) {
  std::printf("%s\n", path.c_str());
  for (DWORD index = 0;; ++index) {
    wchar_t name[16384];
    DWORD name_length = 16384, type = 0, size = 0;
    LONG result =
        RegEnumValueW(key, index, name, &name_length, nullptr, &type, nullptr, &size);
    if (result != ERROR_SUCCESS) break;
    std::vector<BYTE> data(size + 2);
    name_length = 16384;
    DWORD got = size;
    if (RegEnumValueW(key, index, name, &name_length, nullptr, &type, data.data(), &got) !=
        ERROR_SUCCESS) {
      break;
    }
    data.resize(got);
    const std::string shown = name_length == 0 ? "(Default)" : Utf8(std::wstring(name));
    std::printf("    %s type %lu: %s\n", shown.c_str(), type, Data(data, type).c_str());
  }
  std::vector<std::wstring> subkeys;
  for (DWORD index = 0;; ++index) {
    wchar_t name[256];
    DWORD name_length = 256;
    if (RegEnumKeyExW(key, index, name, &name_length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    subkeys.emplace_back(name, name_length);
  }
  for (const std::wstring& name : subkeys) {
    HKEY subkey = nullptr;
    if (RegOpenKeyExW(key, name.c_str(), 0, KEY_READ | view_flag, &subkey) != ERROR_SUCCESS) {
      std::printf("%s\\%s (cannot be opened)\n", path.c_str(), Utf8(name).c_str());
      continue;
    }
    PrintTree(subkey, path + "\\" + Utf8(name), view_flag);
    RegCloseKey(subkey);
  }
}

bool Root(const std::wstring& name, HKEY* root) {
  if (name == L"HKCR") *root = HKEY_CLASSES_ROOT;
  else if (name == L"HKCU") *root = HKEY_CURRENT_USER;
  else if (name == L"HKLM") *root = HKEY_LOCAL_MACHINE;
  else return false;
  return true;
}

int PrintKeys(int argc, wchar_t** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::wstring argument = argv[i];
    const size_t colon = argument.find(L':');
    const size_t slash = argument.find(L'\\');
    HKEY root = nullptr;
    const std::wstring view = argument.substr(0, colon);
    if (colon == std::wstring::npos || slash == std::wstring::npos || slash < colon ||
        (view != L"32" && view != L"64") ||
        !Root(argument.substr(colon + 1, slash - colon - 1), &root)) {
      std::fprintf(stderr, "usage: reg-tree <32|64>:<HKCR|HKCU|HKLM>\\<path> ...\n");
      return 1;
    }
    const std::wstring path = argument.substr(slash + 1);
    std::printf("== %s-bit view: %s\n", Utf8(view).c_str(),
                Utf8(argument.substr(colon + 1)).c_str());
    const REGSAM view_flag = view == L"32" ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view_flag, &key) != ERROR_SUCCESS) {
      std::printf("(absent)\n");
      continue;
    }
    PrintTree(key, Utf8(argument.substr(colon + 1)), view_flag);
    RegCloseKey(key);
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  try {
    return PrintKeys(argc, argv);
  } catch (const Exception& error) {  // a name or string that UTF-8 cannot carry
    std::fflush(stdout);
    std::fprintf(stderr, "reg-tree: %s\n", error.what());
    return 1;
  }
}
