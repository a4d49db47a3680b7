#include "about/Versioninformation.h"

#include <windows.h>

#include <cstdio>
#include <vector>

#include "win/gui/Application.h"
#include "win/system/AnsiText.h"
#include "win/system/Utf8Text.h"

TVersionInformation::TVersionInformation() {
  FileName = Application->ExeName();
  Read();
}

TVersionInformation::TVersionInformation(const std::string& path) {
  FileName = path;
  Read();
}

TVersionInformation::~TVersionInformation() = default;

void TVersionInformation::Read() {
  try {
    // The path is UTF-8 and goes wide; so do the queries on the block, whose
    // values are converted to the program's ANSI text.
    const std::wstring file = Utf16(FileName);
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (size == 0) return;
    std::vector<char> block(size);  // released on every way out
    if (!GetFileVersionInfoW(file.c_str(), 0, size, block.data())) return;

    WORD* translation = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                        reinterpret_cast<void**>(&translation), &length) ||
        length < 2 * sizeof(WORD)) {
      return;
    }
    char path[100];
    std::snprintf(path, sizeof(path), "\\StringFileInfo\\%08lx\\",
                  static_cast<unsigned long>(translation[0]) * 65536ul + translation[1]);
    TranslationPath = path;

    struct Key {
      const char* name;
      std::string* member;
    };
    const Key keys[] = {
        {"CompanyName", &CompanyName},           {"FileDescription", &FileDescription},
        {"FileVersion", &FileVersion},           {"InternalName", &InternalName},
        {"LegalCopyright", &LegalCopyright},     {"LegalTrademarks", &LegalTrademarks},
        {"OriginalFilename", &OriginalFilename}, {"ProductName", &ProductName},
        {"ProductVersion", &ProductVersion},     {"Comments", &Comments},
    };
    for (const Key& key : keys) {
      wchar_t* value = nullptr;
      UINT value_length = 0;
      const std::wstring query = Wide(TranslationPath + key.name);
      if (VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value),
                         &value_length) &&
          value != nullptr) {
        *key.member = Ansi(value);
      }
    }
  } catch (...) {
    // Whatever was read so far stays; the rest stays empty.
  }
}
