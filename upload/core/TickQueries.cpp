#include "upload/core/TickQueries.h"

#include <cstring>

#include "upload/core/Httpget_format.h"

namespace {

constexpr size_t kVerificationBufferSize = 1024;
constexpr int kVerificationLimit = 1023;

}  // namespace

std::string BuildVerificationQuery(const std::string& guid) {
  static constexpr char kPrefix[] = "VerifyRecord=";
  char buffer[kVerificationBufferSize];
  // A GUID part this long exists only in a damaged queue file; it could never
  // pass the limit, so it gets the same error instead of overrunning the buffer.
  if (std::strlen(kPrefix) + guid.size() + 1 > sizeof buffer) throw TranslateSpacesError();
  std::strcpy(buffer, kPrefix);
  std::strcat(buffer, guid.c_str());
  TranslateSpaces(buffer, kVerificationLimit);
  return buffer;
}

std::string BuildStoreQuery(const std::string& guid, const PlaytesterSettings& settings,
                            const std::string& report) {
  return "VerifyKey=" + guid + "&vLastName=" + EncodeQueryField(settings.PlaytesterLastName) +
         "&vFirstName=" + EncodeQueryField(settings.PlaytesterFirstName) +
         "&vEmailAddress=" + EncodeQueryField(settings.EMailAddress) + "&" + report;
}

std::string BuildPreppedEntry(const std::string& guid, const std::string& store_query) {
  return kPreppedLabel + guid + "|" + store_query;
}
