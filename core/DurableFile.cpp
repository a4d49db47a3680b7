#include "core/DurableFile.h"

namespace durable_file {

// One fixed name per file, so a temporary file left by a crash is overwritten
// by the next Replace instead of piling up.
std::string TempPathFor(const std::string& path) { return path + ".tmp"; }

}  // namespace durable_file
