// The reference library's reading of a request target. Any target: a store
// query's fields, written again with the names and address fully escaped,
// read back the same (the GUID and report are kept as sent, the names and
// address decoded), and the GUID has its 38-character form; a verification
// GUID is the percent-decoding of what follows the prefix. Fields escaped by
// the gateway's own rule come back exactly. PercentDecode undoes a full
// percent-encoding of any bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "text/QueryParsing.h"
#include "fuzz/FuzzCheck.h"
#include "upload/core/Httpget_format.h"

namespace {

using reportlib::LibraryQuery;
using reportlib::ParseLibraryQuery;
using reportlib::QueryKind;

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

// A store query with the names and address escaped by encode.
template <typename Encode>
std::string Recompose(const reportlib::StoreQuery& store, Encode encode) {
  return "VerifyKey=" + store.guid + "&vLastName=" + encode(store.last_name) + "&vFirstName=" +
         encode(store.first_name) + "&vEmailAddress=" + encode(store.email) + "&" + store.report;
}

bool Same(const reportlib::StoreQuery& a, const reportlib::StoreQuery& b) {
  return a.guid == b.guid && a.last_name == b.last_name && a.first_name == b.first_name &&
         a.email == b.email && a.report == b.report;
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
    const LibraryQuery again = ParseLibraryQuery("/entry.asp?" + Recompose(any.store, EncodeAll));
    FUZZ_CHECK(again.kind == QueryKind::kStore && Same(again.store, any.store), why);
    FUZZ_CHECK(target.substr(mark + 1).rfind("VerifyKey=" + any.store.guid + "&", 0) == 0, why);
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
  sent.last_name = input.ConsumeRandomLengthString(30);
  sent.first_name = input.ConsumeRandomLengthString(30);
  sent.email = input.ConsumeRandomLengthString(30);
  sent.report = input.ConsumeRemainingBytesAsString();
  const std::string query = Recompose(sent, EncodeQueryField);
  const LibraryQuery parsed = ParseLibraryQuery("/entry.asp?" + query);
  const std::string sent_why = fuzz::Show(query);
  FUZZ_CHECK(parsed.kind == QueryKind::kStore, sent_why);
  FUZZ_CHECK(Same(parsed.store, sent), sent_why);
  return 0;
}
