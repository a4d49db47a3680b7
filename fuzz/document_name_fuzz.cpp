// The document file's name from any request URL: a plain file name in the
// given folder, never a device, never a path (no separator, drive colon, "."
// or ".."), never a name Windows would change (trailing dot or space), never
// a character Windows refuses in a file name; and it lies in a folder of its
// own under the program's folder.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "upload/core/RequestUrl.h"

namespace {

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Written apart from the rule under test, from the list of reserved names.
bool IsDevice(const std::string& name) {
  std::string stem = Lower(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  static const char* const kDevices[] = {"con", "prn", "aux", "nul", "conin$", "conout$"};
  for (const char* device : kDevices) {
    if (stem == device) return true;
  }
  if (stem.size() == 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0)) {
    const unsigned char digit = static_cast<unsigned char>(stem[3]);
    return (digit >= '0' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string url(reinterpret_cast<const char*>(data), size);
  const std::string name = DocumentNameFromUrl(url);
  const std::string why = fuzz::Show(url) + " -> " + fuzz::Show(name);
  FUZZ_CHECK(!name.empty() && name != "." && name != "..", why);
  FUZZ_CHECK(name.back() != '.' && name.back() != ' ', why);
  FUZZ_CHECK(!IsDevice(name), why);
  for (unsigned char c : name) {
    FUZZ_CHECK(c >= 32, why);
    FUZZ_CHECK(std::string("\\/:*?\"<>|").find(static_cast<char>(c)) == std::string::npos, why);
  }
  // The name is the URL's own text or the fallback, never made up.
  FUZZ_CHECK(name == "document.htm" || url.find(name) != std::string::npos, why);
  const std::string folder = "C:\\Program Files\\COM Gateway\\";
  FUZZ_CHECK(DocumentFilePath(folder, url) == folder + name, why);
  // Under the program's folder the file lies in the answers' own folder, so
  // it can never take the place of one of the program's files.
  FUZZ_CHECK(DocumentFilePathIn(folder, url) == folder + "LastAnswer\\" + name, why);
  return 0;
}
