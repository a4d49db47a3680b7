// Counters of what the library saw on its page, for tests (GET /_stats).
// Thread-safe: plain atomics, bumped by request threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace reportlib {

struct LibraryStats {
  std::atomic<uint64_t> requests{0};  // every request on the page, faulted ones included
  std::atomic<uint64_t> verify{0};    // well-formed verification queries answered
  std::atomic<uint64_t> store{0};     // well-formed store queries handled
  std::atomic<uint64_t> stored{0};    // store queries that added a report
  std::atomic<uint64_t> repeats{0};   // store queries whose GUID was already stored
  std::atomic<uint64_t> bad{0};       // answered 400
  std::atomic<uint64_t> refused{0};   // closed without an answer by a refusal fault
  std::atomic<uint64_t> failed{0};    // answered with an injected status
  std::atomic<uint64_t> delayed{0};   // answered (or refused) after an injected delay
  std::atomic<uint64_t> dropped{0};   // stored, then closed without an answer

  // "name value" lines, one per counter, in the order above.
  std::string Describe() const {
    std::string text;
    auto line = [&text](const char* name, const std::atomic<uint64_t>& value) {
      text += std::string(name) + " " + std::to_string(value.load()) + "\n";
    };
    line("requests", requests);
    line("verify", verify);
    line("store", store);
    line("stored", stored);
    line("repeats", repeats);
    line("bad", bad);
    line("refused", refused);
    line("failed", failed);
    line("delayed", delayed);
    line("dropped", dropped);
    return text;
  }
};

}  // namespace reportlib
