#include "upload/core/RequestUrl.h"

#include <cctype>

#include "core/PercentEncoding.h"

namespace {

constexpr const char kDefaultDocumentName[] = "document.htm";

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Windows opens a device, not a file, for these names whatever the case and
// whatever follows a dot ("NUL.htm", "com1.txt"); a space before the dot is
// dropped too ("con .htm"). The superscript digits of code page 1252 count as
// digits for COM and LPT.
bool IsDeviceName(const std::string& name) {
  std::string stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = Lower(c);
  if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul" || stem == "conin$" ||
      stem == "conout$") {
    return true;
  }
  if (stem.size() != 4 || (stem.compare(0, 3, "com") != 0 && stem.compare(0, 3, "lpt") != 0))
    return false;
  const unsigned char digit = static_cast<unsigned char>(stem[3]);
  return (digit >= '0' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // Windows drops trailing dots and spaces, so the file would get another name
  // than the one shown ("nul." is the device).
  if (name.back() == '.' || name.back() == ' ') return false;
  if (IsDeviceName(name)) return false;
  // '\\', '/' and ':' would leave the folder; the rest cannot be opened on Windows.
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 32) return false;
    switch (c) {
      case '\\':
      case '/':
      case ':':
      case '?':
      case '*':
      case '"':
      case '<':
      case '>':
      case '|':
        return false;
      default:
        break;
    }
  }
  return true;
}

}  // namespace

bool RequestUrlTooLong(const std::string& url, const std::string& query) {
  return url.size() + query.size() + 1 >= kRequestUrlBufferSize;
}

std::string EscapeQueryDelimiters(const std::string& query) {
  return PercentEncode(query, [](unsigned char byte) { return byte == '#' || byte == '?'; });
}

std::string ComposeRequestUrl(const std::string& url, const std::string& query) {
  if (url.empty()) return std::string();
  return url + "?" + EscapeQueryDelimiters(query);
}

std::string DocumentNameFromUrl(const std::string& url) {
  std::string address = url.substr(0, url.find('?'));
  // Skip "scheme://authority" so a host name is never taken for a file name.
  size_t path_start = 0;
  const size_t scheme_end = address.find("://");
  if (scheme_end != std::string::npos) {
    path_start = address.find('/', scheme_end + 3);
    if (path_start == std::string::npos) return kDefaultDocumentName;
  }
  std::string path = address.substr(path_start);
  if (!path.empty() && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // A fragment is not part of the path.
  name = name.substr(0, name.find('#'));
  return IsPlainFileName(name) ? name : kDefaultDocumentName;
}

std::string DocumentFilePath(const std::string& folder, const std::string& url) {
  return folder + DocumentNameFromUrl(url);
}

std::string DocumentFolderIn(const std::string& program_folder) {
  const char last = program_folder.empty() ? '\\' : program_folder.back();
  if (last == '\\' || last == '/') return program_folder + kDocumentFolderName + last;
  return program_folder + "\\" + kDocumentFolderName + "\\";
}

std::string DocumentFilePathIn(const std::string& program_folder, const std::string& url) {
  return DocumentFilePath(DocumentFolderIn(program_folder), url);
}
