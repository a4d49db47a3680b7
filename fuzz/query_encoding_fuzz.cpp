// The two query encodings of the upload exchange, read back by the reference
// library's own parser and decoder.
//  - Verification query (TranslateSpaces): percent-decodes to the text
//    without the bytes it drops (control bytes and bytes above 127); holds no
//    '&', '+', '#', space or control byte ('=' is its one safe sign); fits
//    its limit or throws before touching the text.
//  - Store query: each name and the e-mail address decode to exactly what was
//    set, whatever they hold, and contain no '&', '=', '+', '#', space or
//    control byte, so no field can shift another; the report arrives as is.
//  - The request URL composed from it: after the URL's '?' the query holds no
//    '#' and no second '?' (the HTTP layer would end or refuse it there), and
//    the library reads it back with the same fields: the names and address
//    exactly, the report with the same meaning (equal once "%XX" is decoded).
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "text/QueryParsing.h"
#include "fuzz/FuzzCheck.h"
#include "upload/core/Httpget_format.h"
#include "upload/core/RequestUrl.h"
#include "upload/core/UploadCycle.h"

namespace {

bool HasQuerySign(const std::string& text, bool equals_allowed) {
  for (unsigned char c : text) {
    if (c < 32 || c == 127 || c == ' ' || c == '&' || c == '+' || c == '#') return true;
    if (c == '=' && !equals_allowed) return true;
  }
  return false;
}

void CheckVerificationEncoding(const std::string& raw, int limit) {
  const std::string text = raw.substr(0, raw.find('\0'));
  // The text sits in a buffer of limit bytes, as the caller's contract says.
  std::vector<char> buffer(std::max(text.size() + 1, static_cast<size_t>(limit)), '\0');
  std::copy(text.begin(), text.end(), buffer.begin());
  try {
    TranslateSpaces(buffer.data(), limit);
  } catch (const TranslateSpacesError&) {
    FUZZ_CHECK(std::string(buffer.data()) == text, "changed before throwing");
    return;
  }
  const std::string encoded = buffer.data();
  const std::string why = fuzz::Show(text) + " -> " + fuzz::Show(encoded);
  FUZZ_CHECK(encoded.size() + 1 <= static_cast<size_t>(limit), why);
  FUZZ_CHECK(!HasQuerySign(encoded, /*equals_allowed=*/true), why);
  std::string kept;
  for (char c : text) {
    if (static_cast<signed char>(c) >= 32) kept += c;
  }
  const auto decoded = reportlib::PercentDecode(encoded);
  FUZZ_CHECK(decoded.has_value() && *decoded == kept, why);
}

void CheckStoreQuery(const PlaytesterSettings& settings, const std::string& report) {
  const std::string guid = "{0123ABCD-4567-89ab-cdef-0123456789AB}";
  const std::string query = BuildStoreQuery(guid, settings, report);
  const reportlib::LibraryQuery parsed = reportlib::ParseLibraryQuery("/entry.asp?" + query);
  const std::string why = fuzz::Show(query);
  FUZZ_CHECK(parsed.kind == reportlib::QueryKind::kStore, why);
  FUZZ_CHECK(parsed.store.guid == guid, why);
  // Each field as it travels (between its key and the next '&') holds no
  // byte that could shift the fields, and the library reads it back exactly.
  const auto raw_field = [&query](const std::string& key) {
    const size_t start = query.find(key) + key.size();
    return query.substr(start, query.find('&', start) - start);
  };
  const struct {
    const std::string& sent;
    std::string travelled;
    const std::string& received;
  } fields[] = {
      {settings.PlaytesterLastName, raw_field("&vLastName="), parsed.store.last_name},
      {settings.PlaytesterFirstName, raw_field("&vFirstName="), parsed.store.first_name},
      {settings.EMailAddress, raw_field("&vEmailAddress="), parsed.store.email},
  };
  for (const auto& field : fields) {
    const std::string field_why = fuzz::Show(field.sent) + " sent as " + fuzz::Show(field.travelled);
    FUZZ_CHECK(!HasQuerySign(field.travelled, /*equals_allowed=*/false), field_why);
    const auto decoded = reportlib::PercentDecode(field.travelled);
    FUZZ_CHECK(decoded.has_value() && *decoded == field.sent, field_why);
    FUZZ_CHECK(field.received == field.sent, field_why + ", read as " + fuzz::Show(field.received));
  }
  FUZZ_CHECK(parsed.store.report == report, why);

  // As it travels: the composed URL, read by the library from the target.
  const std::string page = "/entry.asp";
  const std::string composed = ComposeRequestUrl("http://127.0.0.1" + page, query);
  const std::string target = composed.substr(std::string("http://127.0.0.1").size());
  const std::string sent = target.substr(page.size() + 1);
  const std::string sent_why = fuzz::Show(composed);
  FUZZ_CHECK(target.compare(0, page.size() + 1, page + "?") == 0, sent_why);
  FUZZ_CHECK(sent.find_first_of("#?") == std::string::npos, sent_why);
  const reportlib::LibraryQuery arrived = reportlib::ParseLibraryQuery(target);
  FUZZ_CHECK(arrived.kind == reportlib::QueryKind::kStore, sent_why);
  FUZZ_CHECK(arrived.store.guid == guid, sent_why);
  FUZZ_CHECK(arrived.store.last_name == settings.PlaytesterLastName, sent_why);
  FUZZ_CHECK(arrived.store.first_name == settings.PlaytesterFirstName, sent_why);
  FUZZ_CHECK(arrived.store.email == settings.EMailAddress, sent_why);
  FUZZ_CHECK(fuzz::LenientDecode(arrived.store.report) == fuzz::LenientDecode(report),
             sent_why + " read as " + fuzz::Show(arrived.store.report));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const int limit = input.ConsumeIntegralInRange(0, 1100);
  CheckVerificationEncoding(input.ConsumeRandomLengthString(400), limit);

  PlaytesterSettings settings;
  settings.CentralLibraryURL = "http://127.0.0.1/entry.asp";
  settings.PlaytesterLastName = input.ConsumeRandomLengthString(40);
  settings.PlaytesterFirstName = input.ConsumeRandomLengthString(40);
  settings.EMailAddress = input.ConsumeRandomLengthString(40);
  CheckStoreQuery(settings, input.ConsumeRemainingBytesAsString());
  return 0;
}
