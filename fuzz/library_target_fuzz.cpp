// The reference library's reading of a request target into its path and
// parameters (HttpMessages). Any target: the path is the decoding of what
// comes before the first '?', and there are never more parameters than
// '&'-separated pieces. Parameters whose names and values are fully
// percent-encoded come back exactly, in their order, whatever bytes they hold.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "http/HttpMessages.h"
#include "fuzz/FuzzCheck.h"

namespace {

std::string EncodeAll(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string raw(reinterpret_cast<const char*>(data), size);
  const std::string why = fuzz::Show(raw);

  reportlib::HttpRequest any;
  any.target = raw;
  reportlib::ReadTarget(any);
  const size_t mark = raw.find('?');
  FUZZ_CHECK(any.path == reportlib::DecodeUrlPart(raw.substr(0, mark), false), why);
  if (mark == std::string::npos) {
    FUZZ_CHECK(any.params.empty(), why);
  } else {
    const std::string query = raw.substr(mark + 1);
    FUZZ_CHECK(any.params.size() <= static_cast<size_t>(std::count(query.begin(), query.end(), '&')) + 1,
               why);
  }
  FUZZ_CHECK(reportlib::DecodeUrlPart(EncodeAll(raw), true) == raw, why);

  FuzzedDataProvider input(data, size);
  std::vector<std::pair<std::string, std::string>> sent;
  std::string target = "/" + EncodeAll(input.ConsumeRandomLengthString(20));
  while (input.remaining_bytes() > 0 && sent.size() < 16) {
    sent.emplace_back(input.ConsumeRandomLengthString(20), input.ConsumeRandomLengthString(40));
    target += (sent.size() == 1 ? "?" : "&") + EncodeAll(sent.back().first) + "=" +
              EncodeAll(sent.back().second);
  }
  reportlib::HttpRequest request;
  request.target = target;
  reportlib::ReadTarget(request);
  FUZZ_CHECK(request.params.size() == sent.size(), fuzz::Show(target));
  for (const auto& [name, value] : sent) {
    bool found = false;
    const auto range = request.params.equal_range(name);
    for (auto it = range.first; it != range.second && !found; ++it) found = it->second == value;
    FUZZ_CHECK(found, fuzz::Show(target));
  }
  return 0;
}
