// Base64EncodeLine and Base64DecodeLine: every text encodes in the length of
// RFC 4648 with '=' padding and decodes back to the very bytes; any text
// either decodes or is refused, never read past its end.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/Base64.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string encoded = Base64EncodeLine(bytes);
  FUZZ_CHECK(encoded.size() == (bytes.size() + 2) / 3 * 4, fuzz::Show(encoded));
  std::string decoded;
  FUZZ_CHECK(Base64DecodeLine(encoded, decoded), fuzz::Show(encoded));
  FUZZ_CHECK(decoded == bytes, fuzz::Show(bytes) + " -> " + fuzz::Show(encoded));
  std::string any;
  Base64DecodeLine(bytes, any);  // sanitizers watch the refusals too
  return 0;
}
