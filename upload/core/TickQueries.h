// The texts of the upload tick's requests and of a prepped queue entry: pure
// functions on text, shared by the tick and by the length rule that the
// intake and the tick judge a report by.
#pragma once

#include <string>

#include "core/PlaytesterSettings.h"

// The label of a queue entry whose store query was written before it was sent.
inline constexpr char kPreppedLabel[] = "PREPPED:";

// "PREPPED:" + guid + "|" + store query, and the store query itself. The
// names and the address are encoded with EncodeQueryField, so no byte of
// theirs can shift the fields at the library; the report is the query's
// verbatim tail.
std::string BuildStoreQuery(const std::string& guid, const PlaytesterSettings& settings,
                            const std::string& report);
std::string BuildPreppedEntry(const std::string& guid, const std::string& store_query);

// "VerifyRecord=" + guid, percent-encoded in a 1024-byte buffer with the
// limit 1023. Throws TranslateSpacesError when it does not fit, also when the
// unencoded text alone would not fit the buffer.
std::string BuildVerificationQuery(const std::string& guid);
