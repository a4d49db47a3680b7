// A text looked for through a trigram index (FTS5's trigram tokenizer, whose
// token at place p is the three characters from the p-th on, in any case).
//
// FTS5 finds a phrase by reading the list of each of its L - 2 trigrams with
// their places, and at a million reports the lists of common trigrams are
// most of a search's time. The text is in a row exactly when a few of its
// trigrams are, each at its own distance from the first, so long as together
// they cover every character (each character is then known, in any case):
// trigrams 0, 3, 6, ... and the last, a third of the lists. The index finds
// the rows holding all of them (one AND of single trigrams) and trigrams_at()
// keeps those where they stand at those distances. A text of four characters
// or fewer has no trigram to spare and is asked for as the phrase.
#pragma once

#include <sqlite3.h>

#include <string>

namespace reportlib {

struct TrigramQuery {
  std::string match;   // the FTS5 query: the covering trigrams, each quoted, ANDed
  std::string places;  // their places in the text, ", 0, 3, 4"; "" for the phrase
};

// `text` as one FTS5 phrase, everything in it literal: through a trigram
// index, the text as a substring, in any case.
std::string Fts5Phrase(const std::string& text);

// `text` must have three characters or more.
TrigramQuery TrigramQueryOf(const std::string& text);

// The SQL condition that a row of the FTS5 table `table` holds the text
// whose query is `query`; `match` is the parameter (or literal) it is bound
// to.
std::string TrigramCondition(const std::string& table, const TrigramQuery& query,
                             const std::string& match);

// Adds trigrams_at(table, place, ...) to `db`: whether the row holds the
// query's i-th phrase (one trigram) at p + place i for some p.
void AddTrigramFunctions(sqlite3* db);

}  // namespace reportlib
