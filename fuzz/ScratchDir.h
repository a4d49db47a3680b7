// One scratch folder per fuzzing process, on a memory file system when there
// is one (the queue flushes every write; on tmpfs that costs nothing).
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace fuzz {

inline const std::string& ScratchDir() {
  static const std::string dir = [] {
    struct stat info;
    std::string base = stat("/dev/shm", &info) == 0 ? "/dev/shm" : "/tmp";
    if (const char* tmp = getenv("FUZZ_SCRATCH")) base = tmp;
    std::string pattern = base + "/gateway-fuzz-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    return pattern;
  }();
  return dir;
}

}  // namespace fuzz
