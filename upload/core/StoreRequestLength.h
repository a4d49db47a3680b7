// Whether a report's store request fits in one request to the library, and
// whose fault it is when it does not. The request is the library URL, "?" and
// the store query (RequestUrl.h's composition limit); the store query holds
// the record GUID, the names and address the settings give, and the report.
//
// The intake and the upload tick judge with the same rule, so a report that
// the intake takes can be sent with the settings of that moment. A report is
// never sendable only when it would not fit even with an empty library URL
// and empty names; otherwise the settings make it too long, and changing them
// back lets it go. Pure functions on text.
#pragma once

#include <cstddef>
#include <string>

#include "core/PlaytesterSettings.h"

// Every record GUID has this shape and length (38 characters): the store
// query is judged with it before a GUID is drawn.
inline constexpr char kGuidShape[] = "{00000000-0000-0000-0000-000000000000}";

enum class StoreRequestLength {
  kFits,             // url + "?" + store query fits the composition buffer
  kSettingsTooLong,  // too long, but the report alone fits: the settings' fault
  kNeverFits,        // too long even with an empty URL and empty names
};

// url: the library URL now. store_query: the query as it would be sent.
// settings_bytes: how many of its bytes the current settings put there (the
// encoded names and address of a new report's query, SettingsBytesInStoreQuery;
// 0 for a prepped entry's stored query, whose names no setting changes now).
StoreRequestLength JudgeStoreRequestLength(const std::string& url, const std::string& store_query,
                                           std::size_t settings_bytes);

// The bytes the encoded names and address take in a store query built with
// these settings.
std::size_t SettingsBytesInStoreQuery(const PlaytesterSettings& settings);

// The longest report, as the queue keeps it, whose store query built with
// these settings fits one request to their library URL (0 when nothing
// longer than the empty report fits).
std::size_t LongestSendableReport(const PlaytesterSettings& settings);
