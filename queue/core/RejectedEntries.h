// The file that keeps queue entries the upload can never send (no ':', an
// unknown label, a prepped entry without '|', a query over the limits), so
// they leave the front of the queue without being lost. It lies beside the
// queue file, named after it with ".rejected" appended, in the queue file's
// own line format (each entry, then CR LF), oldest first, so an entry can be
// mended and put back by hand.
// Thread-safety: GUI thread only, like the queue.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The file stops taking entries at this size. Nobody reads it but a person,
// so a faulty client or a damaged queue must not fill the disk through it;
// it holds at least one report of the largest queue, so emptying it always
// lets an entry through.
inline constexpr std::size_t kRejectedEntriesCapBytes = 8 * 1024 * 1024;

std::string RejectedEntriesFileName(const std::string& queue_file_name);

// Adds the entries at the end of the rejected-entries file of that queue
// file and has them on disk before returning. The file is appended to, so
// its cost does not grow with what it already holds; a crash in the middle
// can leave a leading part of the new lines at its end, never touch the
// old ones. Throws Exception naming the file when it cannot be written or
// would grow past kRejectedEntriesCapBytes; nothing is added then.
void KeepRejectedEntries(const std::string& queue_file_name,
                         const std::vector<std::string>& entries);
void KeepRejectedEntry(const std::string& queue_file_name, const std::string& entry);
