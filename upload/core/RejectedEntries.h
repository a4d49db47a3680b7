// The file that keeps queue entries the upload can never send (no ':', an
// unknown label, a prepped entry without '|', a query over the limits), so
// they leave the front of the queue without being lost. It lies beside the
// queue file, named after it with ".rejected" appended, in the queue file's
// own line format (each entry, then CR LF), oldest first, so an entry can be
// mended and put back by hand.
// Thread-safety: GUI thread only, like the queue.
#pragma once

#include <string>

std::string RejectedEntriesFileName(const std::string& queue_file_name);

// Adds entry at the end of the rejected-entries file of that queue file and
// has it on disk before returning: the whole file is rewritten through a
// temporary file and a rename, so a crash leaves the old or the new file.
// Throws Exception naming the file when it cannot be read or written; the
// file is then unchanged.
void KeepRejectedEntry(const std::string& queue_file_name, const std::string& entry);
