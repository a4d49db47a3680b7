#include "queue/core/RejectedEntries.h"

#include "core/DurableFile.h"
#include "core/Exception.h"
#include "queue/core/QueueLines.h"

std::string RejectedEntriesFileName(const std::string& queue_file_name) {
  return queue_file_name + ".rejected";
}

void KeepRejectedEntries(const std::string& queue_file_name,
                         const std::vector<std::string>& entries) {
  const std::string path = RejectedEntriesFileName(queue_file_name);
  std::string lines;
  for (const std::string& entry : entries) lines += QueueLine(EncodeLineBreaks(entry));
  try {
    std::string contents;
    const bool exists = durable_file::ReadIfExists(path, &contents);
    // A file edited by hand may lack its last break; never join two entries.
    if (!contents.empty() && contents.back() != '\n' && contents.back() != '\r') {
      lines = "\r\n" + lines;
    }
    if (contents.size() + lines.size() > kRejectedEntriesCapBytes) {
      throw Exception("the file is full (" + std::to_string(contents.size()) + " of " +
                      std::to_string(kRejectedEntriesCapBytes) +
                      " bytes); move its entries elsewhere to make room");
    }
    if (!exists) {
      durable_file::Replace(path, lines);
      return;
    }
    durable_file::Append(path, lines);
  } catch (const Exception& e) {
    throw Exception("(KeepRejectedEntry) unable to keep a rejected queue entry in " + path + " (" +
                    e.Message() + ").");
  }
}

void KeepRejectedEntry(const std::string& queue_file_name, const std::string& entry) {
  KeepRejectedEntries(queue_file_name, {entry});
}
