/*
 * Sorts a raw request target into a verification or a store query and takes its fields out.
 * ParseLibraryQuery picks the kind by the prefix after the '?', and ParseStoreQuery then cuts the
 * fields off the front in their fixed order, leaving the tail as the report. The kind is set once
 * parsing has succeeded, so a failure leaves kMalformed.
 */
#include "text/QueryParsing.h"

namespace reportlib {
namespace {

constexpr std::string_view kVerifyPrefix = "VerifyRecord=";
constexpr std::string_view kStorePrefix = "VerifyKey=";
constexpr std::string_view kLastNameKey = "&vLastName=";
constexpr std::string_view kFirstNameKey = "&vFirstName=";
constexpr std::string_view kEmailKey = "&vEmailAddress=";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// substr stops at the end of the text, so a text shorter than the prefix compares unequal.
bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Cuts `text` at the first `key`: the part before goes to `field`, `text`
// keeps what follows the key. False when the key is missing.
bool TakeFieldBefore(std::string_view& text, std::string_view key, std::string& field) {
  const size_t at = text.find(key);
  if (at == std::string_view::npos) return false;
  field = std::string(text.substr(0, at));
  text.remove_prefix(at + key.size());
  return true;
}

// Each cut gives a field what stands before the next key, so the order of the cuts is the order of
// the fields. The first '&' after the address starts the report: "...&vEmailAddress=x&a=1&b=2"
// leaves "a=1&b=2".
std::optional<StoreQuery> ParseStoreQuery(std::string_view rest) {
  StoreQuery store;
  if (!TakeFieldBefore(rest, kLastNameKey, store.guid) ||
      !TakeFieldBefore(rest, kFirstNameKey, store.last_name) ||
      !TakeFieldBefore(rest, kEmailKey, store.first_name) ||
      !TakeFieldBefore(rest, "&", store.email)) {
    return std::nullopt;
  }
  if (!IsRecordGuidText(store.guid)) return std::nullopt;
  // The gateway escapes the bytes of a name or address that would shift the
  // fields; a field that is not valid escaped text is kept as it came.
  for (std::string* field : {&store.last_name, &store.first_name, &store.email}) {
    if (auto decoded = PercentDecode(*field)) *field = std::move(*decoded);
  }
  store.report = std::string(rest);
  return store;
}

}  // namespace

// All or nothing: one bad escape discards what was decoded so far. Decoded bytes are not read
// again, so "%2541" gives "%41".
std::optional<std::string> PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must lie inside the text: in "a%4" the '%' is at 1, and 1 + 2 reaches the size
    // 3.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = HexValue(text[i + 1]);
    const int low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

std::string LenientDecode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Two braces, 32 digits and four hyphens make 38; the hyphens stand at 9, 14, 19 and 24, counted
// with the opening brace at 0.
bool IsRecordGuidText(std::string_view text) {
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
  for (size_t i = 1; i < 37; ++i) {
    const bool hyphen_place = (i == 9 || i == 14 || i == 19 || i == 24);
    if (hyphen_place ? text[i] != '-' : HexValue(text[i]) < 0) return false;
  }
  return true;
}

LibraryQuery ParseLibraryQuery(std::string_view target) {
  LibraryQuery query;
  const size_t mark = target.find('?');
  if (mark == std::string_view::npos) return query;
  // Cut at the first '?', so later ones stay part of the query.
  const std::string_view text = target.substr(mark + 1);

  if (StartsWith(text, kVerifyPrefix)) {
    if (auto guid = PercentDecode(text.substr(kVerifyPrefix.size()))) {
      query.kind = QueryKind::kVerify;
      query.verify_guid = std::move(*guid);
    }
  } else if (StartsWith(text, kStorePrefix)) {
    if (auto store = ParseStoreQuery(text.substr(kStorePrefix.size()))) {
      query.kind = QueryKind::kStore;
      query.store = std::move(*store);
    }
  }
  return query;
}

}  // namespace reportlib
