#include "upload/core/RejectedEntries.h"

#include "core/DurableFile.h"
#include "core/Exception.h"
#include "queue/core/QueueLines.h"

std::string RejectedEntriesFileName(const std::string& queue_file_name) {
  return queue_file_name + ".rejected";
}

void KeepRejectedEntry(const std::string& queue_file_name, const std::string& entry) {
  const std::string path = RejectedEntriesFileName(queue_file_name);
  try {
    std::string contents;
    durable_file::ReadIfExists(path, &contents);
    // A file edited by hand may lack its last break; never join two entries.
    if (!contents.empty() && contents.back() != '\n' && contents.back() != '\r') {
      contents += "\r\n";
    }
    durable_file::Replace(path, contents + QueueLine(EncodeLineBreaks(entry)));
  } catch (const Exception& e) {
    throw Exception("(KeepRejectedEntry) unable to keep a rejected queue entry in " + path + " (" +
                    e.Message() + ").");
  }
}
