// A fresh folder under %TEMP% for one test, removed with its contents at the
// end (retrying briefly: a program that just ended may still hold a file).
#pragma once

#include <string>
#include <vector>

#include "win/system/AnsiText.h"

namespace e2e {

class TempFolder {
 public:
  // Only name_hint may put blanks into the path (for the short-path cases).
  explicit TempFolder(const std::wstring& name_hint = L"gateway e2e");
  // An existing folder given by the caller (created if missing); it is kept
  // at the end, for a test that runs in phases across processes.
  static TempFolder Kept(const std::wstring& path);
  TempFolder(TempFolder&& other) noexcept;
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::wstring& path() const { return path_; }
  std::wstring Child(const std::wstring& name) const { return path_ + L"\\" + name; }

 private:
  struct AdoptTag {};
  TempFolder(AdoptTag, const std::wstring& path) : path_(path), keep_(true) {}
  std::wstring path_;
  bool keep_ = false;
};

// Removes a folder and everything below it; true when it is gone.
bool RemoveFolderTree(const std::wstring& folder);

// The names of everything directly in folder ("." and ".." left out).
std::vector<std::wstring> NamesIn(const std::wstring& folder);

// The folder of the running test program: the build's bin folder, where the
// gateway and the tools are built too.
std::wstring BinFolder();

// Whole-file helpers (bytes as stored).
std::string ReadFileBytes(const std::wstring& path);
void WriteFileBytes(const std::wstring& path, const std::string& bytes);
bool FileExists(const std::wstring& path);

// Narrow/wide conversions in the ANSI code page, as the gateway uses it.
using ::Ansi;
using ::Wide;

}  // namespace e2e
