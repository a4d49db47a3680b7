// The queue file's text. Any bytes read as a file give entries that are each
// one line (no CR, LF or NUL), and writing them back gives a file that reads
// as the same entries. Entries made by EncodeLineBreaks from any text survive
// the file unchanged, and percent-decode (as the library does) to what the
// raw text decodes to.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "text/QueryParsing.h"
#include "fuzz/FuzzCheck.h"
#include "queue/core/QueueLines.h"

namespace {

bool OneLine(const std::string& entry) {
  return entry.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  // Reading any file.
  const std::deque<std::string> read = SplitQueueText(bytes);
  for (const std::string& entry : read) FUZZ_CHECK(OneLine(entry), fuzz::Show(entry));
  const std::string written = JoinQueueLines(read);
  FUZZ_CHECK(SplitQueueText(written) == read, fuzz::Show(bytes));
  // A file in the written form reads back byte for byte.
  FUZZ_CHECK(JoinQueueLines(SplitQueueText(written)) == written, fuzz::Show(written));
  std::string joined;
  for (const std::string& entry : read) joined += QueueLine(entry);
  FUZZ_CHECK(joined == written, fuzz::Show(bytes));

  // Writing entries: the input cut at 0xFF bytes into entries of any text.
  std::deque<std::string> entries;
  std::deque<std::string> raw;
  size_t start = 0;
  for (;;) {
    const size_t cut = bytes.find('\xFF', start);
    raw.push_back(bytes.substr(start, cut - start));
    if (cut == std::string::npos) break;
    start = cut + 1;
  }
  for (const std::string& text : raw) {
    const std::string entry = EncodeLineBreaks(text);
    FUZZ_CHECK(OneLine(entry), fuzz::Show(text));
    FUZZ_CHECK(reportlib::PercentDecode(entry) == reportlib::PercentDecode(text),
               fuzz::Show(text) + " -> " + fuzz::Show(entry));
    entries.push_back(entry);
  }
  FUZZ_CHECK(SplitQueueText(JoinQueueLines(entries)) == entries, fuzz::Show(bytes));
  return 0;
}
