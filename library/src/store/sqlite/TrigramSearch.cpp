#include "store/sqlite/TrigramSearch.h"

#include <algorithm>
#include <vector>

#include "store/sqlite/SqliteStatement.h"

namespace reportlib {
namespace {

// The characters of `text` as the trigram tokenizer reads them: a byte from
// 0xC0 on starts a character with the continuation bytes after it; any other
// byte is a character of its own.
std::vector<std::string> TokenizerCharacters(const std::string& text) {
  std::vector<std::string> characters;
  for (size_t at = 0; at < text.size();) {
    size_t end = at + 1;
    if (static_cast<unsigned char>(text[at]) >= 0xC0) {
      while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    }
    characters.push_back(text.substr(at, end - at));
    at = end;
  }
  return characters;
}

// The most places trigrams_at() is given: SQLite takes at most 127 arguments
// a function (SQLITE_MAX_FUNCTION_ARG), the table being one of them. A text
// that needs more (over 300 characters) is rare and asked for as its phrase.
constexpr size_t kMostPlaces = 100;

// The places of the trigrams that cover a text of `characters` characters
// (three or more): every third, and the last.
std::vector<size_t> CoveringPlaces(size_t characters) {
  std::vector<size_t> places;
  for (size_t place = 0; place + 3 <= characters; place += 3) places.push_back(place);
  if (places.back() != characters - 3) places.push_back(characters - 3);
  return places;
}

// trigrams_at(table, place 0, place 1, ...): see TrigramSearch.h. The places
// of each phrase in the row come in ascending order (one column).
void TrigramsAt(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context,
                int count, sqlite3_value** values) {
  const int phrases = api->xPhraseCount(fts);
  if (count != phrases || count < 1) {
    sqlite3_result_error(context, "trigrams_at() wants one place a phrase", -1);
    return;
  }
  // Kept between rows: a search calls this once a candidate row.
  thread_local std::vector<std::vector<int>> found;
  if (found.size() < static_cast<size_t>(count)) found.resize(count);
  for (int phrase = 1; phrase < count; ++phrase) {
    std::vector<int>& places = found[phrase];
    places.clear();
    Fts5PhraseIter iter;
    int column = 0;
    int place = 0;
    for (api->xPhraseFirst(fts, phrase, &iter, &column, &place); column >= 0;
         api->xPhraseNext(fts, &iter, &column, &place)) {
      places.push_back(place);
    }
  }
  const int first_place = sqlite3_value_int(values[0]);
  Fts5PhraseIter iter;
  int column = 0;
  int place = 0;
  for (api->xPhraseFirst(fts, 0, &iter, &column, &place); column >= 0;
       api->xPhraseNext(fts, &iter, &column, &place)) {
    const int start = place - first_place;
    bool all = true;
    for (int phrase = 1; phrase < count && all; ++phrase) {
      const std::vector<int>& places = found[phrase];
      all = std::binary_search(places.begin(), places.end(),
                               start + sqlite3_value_int(values[phrase]));
    }
    if (all) return sqlite3_result_int(context, 1);
  }
  sqlite3_result_int(context, 0);
}

fts5_api* Fts5Of(sqlite3* db) {
  fts5_api* api = nullptr;
  Statement find = Prepare(db, "SELECT fts5(?1)", "AddTrigramFunctions");
  sqlite3_bind_pointer(find.get(), 1, &api, "fts5_api_ptr", nullptr);
  sqlite3_step(find.get());
  return api;
}

}  // namespace

std::string Fts5Phrase(const std::string& text) {
  std::string phrase = "\"";
  for (char c : text) {
    if (c == '"') phrase += '"';
    phrase += c;
  }
  return phrase + "\"";
}

TrigramQuery TrigramQueryOf(const std::string& text) {
  const std::vector<std::string> characters = TokenizerCharacters(text);
  TrigramQuery query;
  const std::vector<size_t> places = CoveringPlaces(characters.size());
  if (places.size() == characters.size() - 2 || places.size() > kMostPlaces) {
    // Every trigram covers (four characters or fewer): the phrase itself
    // reads no more lists, and FTS5 checks their places on its own. A text
    // too long for trigrams_at()'s arguments is asked for as the phrase too.
    query.match = Fts5Phrase(text);
    return query;
  }
  for (size_t place : places) {
    const std::string trigram = characters[place] + characters[place + 1] + characters[place + 2];
    query.match += (query.match.empty() ? "" : " AND ") + Fts5Phrase(trigram);
    if (places.size() > 1) query.places += ", " + std::to_string(place);
  }
  return query;
}

std::string TrigramCondition(const std::string& table, const TrigramQuery& query,
                             const std::string& match) {
  std::string condition = table + " MATCH " + match;
  if (!query.places.empty()) condition += " AND trigrams_at(" + table + query.places + ")";
  return condition;
}

void AddTrigramFunctions(sqlite3* db) {
  fts5_api* api = Fts5Of(db);
  if (api == nullptr || api->xCreateFunction(api, "trigrams_at", nullptr, TrigramsAt, nullptr) !=
                            SQLITE_OK) {
    FailSql(db, "AddTrigramFunctions");
  }
}

}  // namespace reportlib
