#include "core/DurableFile.h"

namespace durable_file {

// One fixed name per file, so a temporary file left by a crash is overwritten
// by the next Replace instead of piling up.
std::string TempPathFor(const std::string& path) { return path + ".tmp"; }

void Append(const std::string& path, const std::string& bytes) {
  AppendFile file;
  file.Append(path, bytes);
}

AppendFile::~AppendFile() { Close(); }

}  // namespace durable_file
