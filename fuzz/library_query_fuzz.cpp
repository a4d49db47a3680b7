// The reference library's reading of a request target. Any target: a store
// query's fields, put back together in their order, give the query exactly
// (nothing dropped, nothing invented) and the GUID has its 38-character
// form; a verification GUID is the percent-decoding of what follows the
// prefix. Any fields written by the gateway's rules (no '&' in a field) come
// back exactly. PercentDecode undoes a full percent-encoding of any bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "QueryParsing.h"
#include "fuzz/FuzzCheck.h"

namespace {

using reportlib::LibraryQuery;
using reportlib::ParseLibraryQuery;
using reportlib::QueryKind;

std::string Recompose(const reportlib::StoreQuery& store) {
  return "VerifyKey=" + store.guid + "&vLastName=" + store.last_name + "&vFirstName=" +
         store.first_name + "&vEmailAddress=" + store.email + "&" + store.report;
}

std::string EncodeAll(const std::string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

std::string WithoutAmpersands(std::string text) {
  for (char& c : text) {
    if (c == '&') c = '_';
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string target(reinterpret_cast<const char*>(data), size);
  const std::string why = fuzz::Show(target);

  // Any target.
  const LibraryQuery any = ParseLibraryQuery(target);
  const size_t mark = target.find('?');
  if (any.kind != QueryKind::kMalformed) FUZZ_CHECK(mark != std::string::npos, why);
  if (any.kind == QueryKind::kStore) {
    FUZZ_CHECK(Recompose(any.store) == target.substr(mark + 1), why);
    FUZZ_CHECK(reportlib::IsRecordGuidText(any.store.guid), why);
  }
  if (any.kind == QueryKind::kVerify) {
    const auto decoded = reportlib::PercentDecode(target.substr(mark + 1 + 13));
    FUZZ_CHECK(decoded.has_value() && *decoded == any.verify_guid, why);
  }

  // Percent-decoding undoes a full encoding.
  FUZZ_CHECK(reportlib::PercentDecode(EncodeAll(target)) == target, why);

  // Fields as the gateway writes them come back field by field.
  FuzzedDataProvider input(data, size);
  reportlib::StoreQuery sent;
  sent.guid = "{00000000-0000-0000-0000-00000000002A}";
  sent.last_name = WithoutAmpersands(input.ConsumeRandomLengthString(30));
  sent.first_name = WithoutAmpersands(input.ConsumeRandomLengthString(30));
  sent.email = WithoutAmpersands(input.ConsumeRandomLengthString(30));
  sent.report = input.ConsumeRemainingBytesAsString();
  const LibraryQuery parsed = ParseLibraryQuery("/entry.asp?" + Recompose(sent));
  const std::string sent_why = fuzz::Show(Recompose(sent));
  FUZZ_CHECK(parsed.kind == QueryKind::kStore, sent_why);
  FUZZ_CHECK(parsed.store.guid == sent.guid && parsed.store.last_name == sent.last_name &&
                 parsed.store.first_name == sent.first_name && parsed.store.email == sent.email &&
                 parsed.store.report == sent.report,
             sent_why);
  return 0;
}
