#include "upload/core/RequestUrl.h"

namespace {

constexpr const char kDefaultDocumentName[] = "document.htm";

bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // '\' and ':' would leave the current directory; the rest cannot be opened on Windows.
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 32) return false;
    switch (c) {
      case '\\':
      case ':':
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

std::string ComposeRequestUrl(const std::string& url, const std::string& query) {
  if (url.empty()) return std::string();
  return url + "?" + query;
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
