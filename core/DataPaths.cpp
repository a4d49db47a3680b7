#include "core/DataPaths.h"

std::string ReplaceLastThreeCharacters(const std::string& path, const std::string& ending) {
  // A path is UTF-8: a character's continuation bytes (10xxxxxx) go with it,
  // so a letter is never cut in half.
  std::string::size_type end = path.size();
  for (int characters = 0; characters < 3 && end > 0; ++characters) {
    do --end;
    while (end > 0 && (static_cast<unsigned char>(path[end]) & 0xC0) == 0x80);
  }
  return path.substr(0, end) + ending;
}

std::string FolderOf(const std::string& path) {
  const std::string::size_type separator = path.find_last_of("\\/");
  return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}
