#include "upload/core/StoreRequestLength.h"

#include <algorithm>

#include "upload/core/RequestUrl.h"
#include "upload/core/TickQueries.h"

namespace {

// A URL of url_bytes and a query of query_bytes, with the "?" between them,
// leave room for the composition buffer's NUL.
bool Fits(std::size_t url_bytes, std::size_t query_bytes) {
  return url_bytes + query_bytes + 1 < kRequestUrlBufferSize;
}

}  // namespace

StoreRequestLength JudgeStoreRequestLength(const std::string& url, const std::string& store_query,
                                           std::size_t settings_bytes) {
  if (Fits(url.size(), store_query.size())) return StoreRequestLength::kFits;
  const std::size_t report_alone =
      store_query.size() - std::min(settings_bytes, store_query.size());
  return Fits(0, report_alone) ? StoreRequestLength::kSettingsTooLong
                               : StoreRequestLength::kNeverFits;
}

std::size_t SettingsBytesInStoreQuery(const PlaytesterSettings& settings) {
  PlaytesterSettings names = settings;
  names.CentralLibraryURL.clear();
  return BuildStoreQuery(kGuidShape, names, "").size() -
         BuildStoreQuery(kGuidShape, PlaytesterSettings(), "").size();
}

std::size_t LongestSendableReport(const PlaytesterSettings& settings) {
  const std::size_t fixed =
      settings.CentralLibraryURL.size() + 1 + BuildStoreQuery(kGuidShape, settings, "").size();
  const std::size_t room = kRequestUrlBufferSize - 1;
  return fixed < room ? room - fixed : 0;
}
