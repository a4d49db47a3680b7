// TVersionInformation: the version block of our own program file, read once
// by the constructor: the first translation and ten standard string values.
// Reports nothing: whatever cannot be read stays empty. Plain data, any thread.
#pragma once

#include <string>

class TVersionInformation {
 public:
  TVersionInformation();
  ~TVersionInformation();

  std::string FileName;
  std::string TranslationPath;  // "\StringFileInfo\" + language/code page + "\"
  std::string CompanyName;
  std::string FileDescription;
  std::string FileVersion;
  std::string InternalName;
  std::string LegalCopyright;
  std::string LegalTrademarks;
  std::string OriginalFilename;
  std::string ProductName;
  std::string ProductVersion;
  std::string Comments;

  // Reads the block of another file (tests, tools); FileName is path.
  explicit TVersionInformation(const std::string& path);

 private:
  void Read();
};
