#include "core/DataPaths.h"

std::string ReplaceLastThreeCharacters(const std::string& path, const std::string& ending) {
  return path.substr(0, path.size() < 3 ? 0 : path.size() - 3) + ending;
}
