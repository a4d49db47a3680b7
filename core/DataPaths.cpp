#include "core/DataPaths.h"

std::string ReplaceLastThreeCharacters(const std::string& path, const std::string& ending) {
  return path.substr(0, path.size() < 3 ? 0 : path.size() - 3) + ending;
}

std::string FolderOf(const std::string& path) {
  const std::string::size_type separator = path.find_last_of("\\/");
  return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}
