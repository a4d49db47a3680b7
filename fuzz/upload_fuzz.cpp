// The upload tick on the real queue file against a fake library that reads
// each request URL, composed as the HTTP exchange composes it, with the
// reference library's parser and stores a record GUID once. Random reports,
// ticks whose requests fail or whose store answer is lost, restarts, and
// whole-file queue writes that fail; then the faults stop and the ticks drain
// the queue. Every report whose AddMessage returned is stored exactly once,
// in the order queued, and nothing else is stored; each reads as it was
// queued once "%XX" escapes are decoded (a '#' or '?' of a report travels
// escaped).
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "text/QueryParsing.h"
#include "core/DurableFile.h"
#include "core/Exception.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/ScratchDir.h"
#include "queue/core/Messagequeue.h"
#include "queue/core/QueueLines.h"
#include "queue/core/RejectedEntries.h"
#include "upload/core/ReportQueueUpload.h"
#include "upload/core/RequestUrl.h"
#include "upload/core/UploadCycle.h"

namespace {

enum class Fault { kNone, kVerifyRefused, kStoreRefused, kStoreAnswerLost, kStoreNotAcknowledged };

class FakeLibrary : public LibraryTransport {
 public:
  Fault fault = Fault::kNone;
  std::set<std::string> guids;
  std::vector<std::string> stored;  // reports in the order they were stored

  int Get(const std::string& url, const std::string& query, std::string& response) override {
    const reportlib::LibraryQuery parsed =
        reportlib::ParseLibraryQuery(ComposeRequestUrl(url, query));
    switch (parsed.kind) {
      case reportlib::QueryKind::kVerify:
        if (fault == Fault::kVerifyRefused) return 500;
        response = guids.count(parsed.verify_guid) ? "!true!" : "!false!";
        return 200;
      case reportlib::QueryKind::kStore:
        if (fault == Fault::kStoreRefused) return 503;
        if (guids.insert(parsed.store.guid).second) {
          stored.push_back(fuzz::LenientDecode(parsed.store.report));
        }
        if (fault == Fault::kStoreAnswerLost) return 500;
        response = fault == Fault::kStoreNotAcknowledged ? "!false!" : "!true!";
        return 200;
      default:
        return 400;
    }
  }
};

class CountingGuids : public RecordGuidSource {
 public:
  std::string NewGuidText() override {
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-0000-4000-8000-000000000000}", ++count_);
    return text;
  }

 private:
  unsigned count_ = 0;
};

class FixedSettings : public PlaytesterSettingsSource {
 public:
  PlaytesterSettings Current() const override {
    return {"http://127.0.0.1:8080/Playtester1_HLClient_Entry.ASP", "Doe", "Jane",
            "jane@example.com"};
  }
};

std::string Describe(const std::vector<std::string>& reports) {
  std::string out = "[";
  for (const std::string& report : reports) out += fuzz::Show(report) + " ";
  return out + "]";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string path = fuzz::ScratchDir() + "/upload.qfi";
  // A folder in the place of the file that a rewrite goes through makes the
  // rewrites fail.
  const std::string temps[] = {durable_file::TempPathFor(path)};
  for (const std::string& temp : temps) rmdir(temp.c_str());
  unlink(path.c_str());
  unlink(RejectedEntriesFileName(path).c_str());

  FakeLibrary library;
  CountingGuids guids;
  FixedSettings settings;
  TMessageQueue* queue = new TMessageQueue(path);
  const std::atomic<bool> uploading{true};
  std::vector<std::string> expected;  // reports whose AddMessage returned
  std::string log;
  auto tick = [&] {
    try {
      ReportQueueUpload upload(*queue, uploading);
      RunTick(upload, library, guids, settings);
    } catch (const std::exception& e) {
      log += std::string(" (") + e.what() + ")";
    }
  };

  for (int step = 0; step < 48 && input.remaining_bytes() > 0; ++step) {
    switch (input.ConsumeIntegralInRange(0, 3)) {
      case 0: {
        const std::string report =
            "vReport=" + std::to_string(step) + "_" + input.ConsumeRandomLengthString(16);
        log += " add " + fuzz::Show(report);
        try {
          queue->AddMessage("POST:" + report);
          expected.push_back(fuzz::LenientDecode(EncodeLineBreaks(report)));
        } catch (const Exception& e) {
          log += " (refused: " + e.Message() + ")";
        }
        break;
      }
      case 1:
        library.fault = static_cast<Fault>(input.ConsumeIntegralInRange(0, 4));
        log += " tick/" + std::to_string(static_cast<int>(library.fault));
        tick();
        library.fault = Fault::kNone;
        break;
      case 2:
        log += " restart";
        delete queue;
        queue = new TMessageQueue(path);
        break;
      default: {
        struct stat info;
        const bool failing = stat(temps[0].c_str(), &info) == 0;
        log += failing ? " writes-work" : " writes-fail";
        for (const std::string& temp : temps) {
          if (failing) {
            rmdir(temp.c_str());
          } else {
            mkdir(temp.c_str(), 0700);
          }
        }
        break;
      }
    }
  }
  // The faults end; the gateway restarts and the ticks drain the queue.
  for (const std::string& temp : temps) rmdir(temp.c_str());
  delete queue;
  queue = new TMessageQueue(path);
  log += " | restart, drain";
  for (int i = 0; i < 3 * static_cast<int>(expected.size()) + 10 && queue->GetMessageCount() > 0;
       ++i) {
    tick();
  }
  const std::string why =
      "stored " + Describe(library.stored) + " queued " + Describe(expected) + "\n  steps:" + log;
  FUZZ_CHECK(queue->GetMessageCount() == 0, why);
  FUZZ_CHECK(library.stored == expected, why);
  delete queue;
  return 0;
}
