// TMessageQueue against a plain list under random operations, restarts and
// failing writes (a folder takes the name of the temporary file that a
// whole-file write goes through). After every operation the queue in memory
// equals the list and equals a fresh load of the file; an operation that
// throws changes nothing; an operation that returns is on disk. So no report
// is ever lost or queued twice.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "core/DurableFile.h"
#include "core/Exception.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/ScratchDir.h"
#include "queue/core/Messagequeue.h"
#include "queue/core/QueueLines.h"

namespace {

std::string Describe(const std::deque<std::string>& entries) {
  std::string out = "[";
  for (const std::string& entry : entries) out += fuzz::Show(entry) + " ";
  return out + "]";
}

void CheckQueue(const TMessageQueue& queue, const std::deque<std::string>& model,
                const std::string& step) {
  FUZZ_CHECK(queue.Messages() == model,
             step + ": memory " + Describe(queue.Messages()) + " model " + Describe(model));
  const TMessageQueue fresh(queue.QueueFileName);
  FUZZ_CHECK(fresh.Messages() == model,
             step + ": file " + Describe(fresh.Messages()) + " model " + Describe(model));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string path = fuzz::ScratchDir() + "/queue.qfi";
  const std::string temp = durable_file::TempPathFor(path);
  rmdir(temp.c_str());
  unlink(temp.c_str());
  unlink(path.c_str());

  std::deque<std::string> model;
  auto queue = std::make_unique<TMessageQueue>(path);
  bool failing = false;
  for (int step = 0; step < 64 && input.remaining_bytes() > 0; ++step) {
    const int op = input.ConsumeIntegralInRange(0, 5);
    std::deque<std::string> after = model;
    std::string name;
    bool threw = false;
    try {
      switch (op) {
        case 0: {
          const std::string report = input.ConsumeRandomLengthString(64);
          name = "AddMessage " + fuzz::Show(report);
          after.push_back(EncodeLineBreaks(report));
          queue->AddMessage(report);
          break;
        }
        case 1: {
          const std::string entry = input.ConsumeRandomLengthString(64);
          name = "NextMessageIsPrepped " + fuzz::Show(entry);
          if (!after.empty()) after.front() = EncodeLineBreaks(entry);
          queue->NextMessageIsPrepped(entry);
          FUZZ_CHECK(!model.empty(), "prepped an empty queue");
          break;
        }
        case 2:
          name = "RemoveNextMessage";
          if (!after.empty()) after.pop_front();
          queue->RemoveNextMessage();
          break;
        case 3:
          name = "restart";
          queue.reset();
          queue = std::make_unique<TMessageQueue>(path);
          break;
        case 4:
          // Whole-file writes fail from now on (or work again).
          failing = !failing;
          name = failing ? "writes fail" : "writes work";
          if (failing) {
            mkdir(temp.c_str(), 0700);
          } else {
            rmdir(temp.c_str());
          }
          break;
        default:
          name = "GetNextMessage";
          FUZZ_CHECK(queue->GetNextMessage() == (model.empty() ? "" : model.front()),
                     fuzz::Show(queue->GetNextMessage()));
          FUZZ_CHECK(queue->GetMessageCount() == static_cast<int>(model.size()), name);
          break;
      }
    } catch (const Exception&) {
      threw = true;
    }
    if (!threw) model = after;
    CheckQueue(*queue, model, "step " + std::to_string(step) + " " + name +
                                  (threw ? " (threw)" : "") + (failing ? " [writes failing]" : ""));
  }
  queue.reset();
  rmdir(temp.c_str());
  return 0;
}
