// The queue file's line format: each entry followed by CR LF, nothing else; an
// empty queue is an empty file. Reading accepts any break (CR LF, lone CR,
// lone LF) and stops at the first NUL byte. Pure functions, no file access.
#pragma once

#include <deque>
#include <string>

// The entries of a queue file's bytes, in file order: the text before the
// first NUL is split at CR LF, lone CR and lone LF (LF CR is two breaks); a
// break at the very end adds no entry, a last line without one is an entry,
// an empty line followed by more text is an empty entry.
std::deque<std::string> SplitQueueText(const std::string& bytes);

// One entry's bytes in the file: the entry, then CR LF.
std::string QueueLine(const std::string& entry);

// The whole file for these entries, front first.
std::string JoinQueueLines(const std::deque<std::string>& entries);

// An entry as the queue keeps it: CR, LF and NUL become "%0D", "%0A" and
// "%00", so the entry stays one line in the file and comes back unchanged. An
// entry is a query-string fragment sent verbatim to the library, which decodes
// these back to the original characters; a raw CR or LF could never go into
// an HTTP request anyway. Every other byte, "%" included, is kept as it is.
std::string EncodeLineBreaks(const std::string& entry);
