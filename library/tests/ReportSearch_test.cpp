// Finding reports: the filter's conditions against a real SQLite file, the
// counts the charts draw, and the field table of a file from before it existed.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "store/sqlite/SqliteReportStore.h"
#include "store/ReportStore.h"
#include "TestSupport.h"

namespace reportlib {
namespace {

// Runs SQL on the file the way another program would (the store closed).
void RunSql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  // A failed ASSERT leaves only this function; the calling test goes on with the file unchanged.
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  const int result = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  EXPECT_EQ(result, SQLITE_OK) << (error ? error : "");
  // SQLite allocated the message, so SQLite has to free it; after a success the pointer is null,
  // which sqlite3_free accepts.
  sqlite3_free(error);
  sqlite3_close(db);
}

// Keeps the order of the reports, so comparing against a list checks the sorting as well as the
// selection.
std::vector<std::string> Guids(const std::vector<StoredReport>& reports) {
  std::vector<std::string> guids;
  for (const StoredReport& report : reports) guids.push_back(report.fields.guid);
  return guids;
}

class ReportSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      // The inner block closes this store before RunSql changes the file behind it.
      SqliteReportStore store(path_);
      store.Store({"{G1}", "Doe", "Jane", "jane@example.org", "vMap=c1a0&vX=1&vY=2&vZ=3"});
      store.Store(
          {"{G2}", "M\xFCller", "Kai", "kai@studio.example", "vMap=c1a0a&vNote=door%20stuck"});
      store.Store({"{G3}", "Doe", "John", "john@example.org", "vMap=C1A0&vNote=50%25 off_key"});
      // G4 has a part without an equals sign, which is no field but is still found as text, and
      // two vMap values. G5 below has an empty report and so no fields at all.
      store.Store({"{G4}", "Roe", "Ann", "ann@example.org", "crashed&vMap=c2a1&vMap=c1a0"});
      store.Store({"{G5}", "Roe", "Ann", "ann@example.org", ""});
    }
    // Days of our choosing: G1 and G2 on the 1st, G3 on the 2nd, G4 and G5 on the 4th.
    RunSql(path_,
           "UPDATE reports SET received_at = CASE guid"
           " WHEN '{G1}' THEN '2026-03-01 00:00:00.000' WHEN '{G2}' THEN '2026-03-01 23:59:59.999'"
           " WHEN '{G3}' THEN '2026-03-02 12:00:00.000' WHEN '{G4}' THEN '2026-03-04 08:00:00.000'"
           " ELSE '2026-03-04 09:00:00.000' END;"
           // The indexes keep each report's day, as the store wrote it.
           "UPDATE report_fields SET day = (SELECT substr(received_at, 1, 10) FROM reports"
           " WHERE reports.sequence = report_fields.sequence);"
           "UPDATE report_days SET day = (SELECT substr(received_at, 1, 10) FROM reports"
           " WHERE reports.sequence = report_days.sequence)");
    // Opened only after the days were rewritten, so the tests start from a store that has seen
    // nothing but the final dates.
    store_ = std::make_unique<SqliteReportStore>(path_);
  }

  testing::TempDir dir_;
  // Built from dir_, so it must stay declared after it.
  const std::string path_ = dir_.File("library.db");
  std::unique_ptr<ReportStore> store_;
};

TEST_F(ReportSearchTest, EachConditionAndTheirCombinations) {
  using Match = ReportFilter::Match;
  struct Case {
    const char* what;
    ReportFilter filter;
    std::vector<std::string> newest_first;
  };
  // Makes a filter with one field condition; the match is exact unless a case asks for kHas.
  auto field = [](const char* name, const char* value, Match match = Match::kIs) {
    ReportFilter filter;
    filter.fields = {{name, match, value}};
    return filter;
  };
  // Takes the filter by value and returns the changed copy, so that a case can be written as one
  // expression in the table.
  auto with = [](ReportFilter filter, auto change) {
    change(filter);
    return filter;
  };
  // The vMap values tell the two matches apart. An exact c1a0 finds G1 and G4, whose second vMap
  // counts, but neither C1A0 (G3) nor c1a0a (G2). With kHas all four match. An empty value finds
  // nothing when matched exactly, but with kHas it finds each report that has the field.
  const Case cases[] = {
      {"nothing", {}, {"{G5}", "{G4}", "{G3}", "{G2}", "{G1}"}},
      {"field is, exactly", field("vMap", "c1a0"), {"{G4}", "{G1}"}},
      {"field has, any case", field("vMap", "c1a0", Match::kHas), {"{G4}", "{G3}", "{G2}", "{G1}"}},
      {"decoded value", field("vNote", "door stuck"), {"{G2}"}},
      {"% and _ are letters", field("vNote", "0% off_", Match::kHas), {"{G3}"}},
      {"% alone finds no other", field("vNote", "%", Match::kHas), {"{G3}"}},
      {"empty value is", field("vNote", ""), {}},
      {"field present", field("vNote", "", Match::kHas), {"{G3}", "{G2}"}},
      {"unknown field", field("vNope", "c1a0"), {}},
      {"who: last name",
       with(ReportFilter(), [](ReportFilter& f) { f.who = "doe"; }),
       {"{G3}", "{G1}"}},
      {"who: e-mail", with(ReportFilter(), [](ReportFilter& f) { f.who = "@studio"; }), {"{G2}"}},
      {"who: any case beyond ASCII",
       with(ReportFilter(), [](ReportFilter& f) { f.who = "M\xC3\x9CLLER"; }),
       {"{G2}"}},
      {"text in a part that is no field",
       with(ReportFilter(), [](ReportFilter& f) { f.text = "CRASH"; }),
       {"{G4}"}},
      {"text decoded from the report",
       with(ReportFilter(), [](ReportFilter& f) { f.text = "door stuck"; }),
       {"{G2}"}},
      {"text in a name", with(ReportFilter(), [](ReportFilter& f) { f.text = "kai"; }), {"{G2}"}},
      {"short text, any case beyond ASCII",
       with(ReportFilter(), [](ReportFilter& f) { f.text = "\xC3\x9CL"; }),
       {"{G2}"}},
      {"from a day",
       with(ReportFilter(), [](ReportFilter& f) { f.from_day = "2026-03-02"; }),
       {"{G5}", "{G4}", "{G3}"}},
      {"to a day, all of it",
       with(ReportFilter(), [](ReportFilter& f) { f.to_day = "2026-03-01"; }),
       {"{G2}", "{G1}"}},
      {"one day",
       with(ReportFilter(),
            [](ReportFilter& f) {
              f.from_day = "2026-03-02";
              f.to_day = "2026-03-02";
            }),
       {"{G3}"}},
      {"field and who",
       with(field("vMap", "c1a0", Match::kHas), [](ReportFilter& f) { f.who = "doe"; }),
       {"{G3}", "{G1}"}},
      {"field, who and days",
       with(field("vMap", "c1a0", Match::kHas),
            [](ReportFilter& f) {
              f.who = "doe";
              f.from_day = "2026-03-02";
            }),
       {"{G3}"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Guids(store_->Range(c.filter, 0, 50, ReportStore::Order::kNewestFirst)),
              c.newest_first);
    // Count must agree with the page for each filter; the limit of 50 is far above the five
    // reports, so the page holds all matches.
    EXPECT_EQ(store_->Count(c.filter), static_cast<int64_t>(c.newest_first.size()));
  }
}

// A text is looked for through a few of its trigrams, each where it stands
// in the text; a report holding those trigrams elsewhere is no match. The
// page reads a text in parts side by side; here one report makes a part.
TEST(ReportSearchText, ATextIsFoundWhereItStandsNotWhereItsTrigramsAre) {
  testing::TempDir dir;
  const std::string path = dir.File("library.db");
  // R2 shows why trigrams alone are not enough: "thrust cough ugh" holds "thr", "oug" and "ugh"
  // but not "through". R4 and R5 repeat a single trigram, so only its positions tell how long the
  // run of letters is.
  const struct {
    const char* guid;
    const char* last_name;
    const char* report;
  } reports[] = {
      {"{R1}", "Doe", "vNote=fell%20through%20floor"},
      // Every trigram "through" is looked for by, none where it stands.
      {"{R2}", "Doe", "vNote=thrust%20cough%20ugh"},
      {"{R3}", "Doe", "vNote=THROUGH%20the%20door"},
      {"{R4}", "Doe", "vNote=aaaaa"},
      {"{R5}", "Doe", "vNote=aaaaaaa"},
      {"{R6}", "Doe", "vNote=say%20%22hi%22%20now"},
      {"{R7}", "M\xFCller", "vNote=ok"},
      {"{R8}", "Doe", "vNote=floor%20then%20through"},
      {"{R9}", "Doe", nullptr},  // a long note, below
  };
  // Longer than a search through its covering trigrams takes.
  std::string long_note;
  // Sixty numbered pieces make a text in which most trigrams come back again and again. It ends in
  // a space, which must survive storing for the search below to find the whole note.
  for (int i = 0; i < 60; ++i) long_note += "line " + std::to_string(i) + " of a crash; ";
  {
    SqliteReportStore store(path);
    for (const auto& report : reports) {
      std::string text = report.report ? report.report : "vNote=" + long_note;
      // The report is written like a query string, so spaces go in as %20. The next search may
      // start at the same position, since the space there is gone.
      for (size_t at = text.find(' '); at != std::string::npos; at = text.find(' ', at)) {
        text.replace(at, 1, "%20");
      }
      store.Store({report.guid, report.last_name, "Jo", "jo@example.org", text});
    }
  }
  // Two stores on one file: one reads with its default part size, the other with a single report
  // to a part. Their answers must not differ.
  SqliteReportStore whole(path);
  SqliteReportStore in_parts(path);
  in_parts.SetNumbersAPart(1);
  // Several texts miss by little. "floor through" has the words of R1 in the wrong order, and R8
  // has "then" between them. "ugh thr" joins pieces that R2 holds apart. Six letters a fit in R5's
  // seven but not in R4's five, and eight fit in neither. The long note with one more character at
  // its end must find nothing.
  const struct {
    std::string text;
    std::vector<std::string> newest_first;
  } cases[] = {
      {"through", {"{R8}", "{R3}", "{R1}"}},
      {"rough", {"{R8}", "{R3}", "{R1}"}},
      {"thr", {"{R8}", "{R3}", "{R2}", "{R1}"}},
      {"through floor", {"{R1}"}},
      {"floor through", {}},
      {"ugh thr", {}},
      {"h ugh", {"{R2}"}},
      {"hrust cough", {"{R2}"}},
      {"aaaa", {"{R5}", "{R4}"}},
      {"aaaaaa", {"{R5}"}},
      {"aaaaaaaa", {}},
      {"\"hi\" n", {"{R6}"}},
      {"\xC3\x9CLLER", {"{R7}"}},
      {"\xC3\xBCllex", {}},
      {long_note, {"{R9}"}},
      {long_note + "!", {}},
  };
  using Order = ReportStore::Order;
  for (const auto& c : cases) {
    // Cut to 40 characters, or a failure on the long note would print all of it.
    SCOPED_TRACE(c.text.substr(0, 40));
    ReportFilter filter;
    filter.text = c.text;
    const auto expected = static_cast<int64_t>(c.newest_first.size());
    EXPECT_EQ(Guids(whole.Range(filter, 0, 50, Order::kNewestFirst)), c.newest_first);
    EXPECT_EQ(whole.Count(filter), expected);
    for (SqliteReportStore* store : {&whole, &in_parts}) {
      // The overview finds its rows and its total in its own call, so both are checked against the
      // list, with whole and with split reading.
      const ReportStore::Overview look = store->Look(filter, "vNote", 10, 0, 50, Order::kNewestFirst);
      EXPECT_EQ(Guids(look.rows), c.newest_first);
      EXPECT_EQ(look.matching, expected);
    }
  }
}

TEST_F(ReportSearchTest, PagesAndBatchesStayInsideTheFilter) {
  ReportFilter filter;
  // Matches G1 to G4; G5 has no fields. Newest first that is G4, G3, G2, G1, so skipping one and
  // taking two gives G3 and G2.
  filter.fields = {{"vMap", ReportFilter::Match::kHas, "c1a0"}};
  using Order = ReportStore::Order;
  EXPECT_EQ(Guids(store_->Range(filter, 1, 2, Order::kNewestFirst)),
            (std::vector<std::string>{"{G3}", "{G2}"}));
  EXPECT_EQ(Guids(store_->Range(filter, 0, 2, Order::kOldestFirst)),
            (std::vector<std::string>{"{G1}", "{G2}"}));
  const std::vector<StoredReport> first = store_->After(filter, 0, 3);
  ASSERT_EQ(Guids(first), (std::vector<std::string>{"{G1}", "{G2}", "{G3}"}));
  // The last sequence of one batch is where the next begins. That report itself is excluded, so
  // batches neither repeat nor skip one.
  EXPECT_EQ(Guids(store_->After(filter, first.back().sequence, 3)),
            (std::vector<std::string>{"{G4}"}));
  // An export fixed at report 2 ends there, whatever is stored after.
  EXPECT_EQ(Guids(store_->After(filter, 0, 3, 2)), (std::vector<std::string>{"{G1}", "{G2}"}));
}

TEST_F(ReportSearchTest, FieldNamesUpToAReportTheMostHeldFirst) {
  EXPECT_EQ(store_->LastSequence(), 5);
  EXPECT_EQ(store_->FieldNames(ReportFilter()),
            (std::vector<std::string>{"vMap", "vNote", "vX", "vY", "vZ"}));
  // The second argument is the last report to look at, itself included. G1 brings vMap, vX, vY and
  // vZ, and G2 adds vNote, so two reports already give all five names and one gives four.
  EXPECT_EQ(store_->FieldNames(ReportFilter(), 2),
            (std::vector<std::string>{"vMap", "vNote", "vX", "vY", "vZ"}));
  EXPECT_EQ(store_->FieldNames(ReportFilter(), 1),
            (std::vector<std::string>{"vMap", "vX", "vY", "vZ"}));
  // Capped: the names most reports hold (vMap 5 times, vNote twice), then sorted.
  bool more = false;
  EXPECT_EQ(store_->FieldNames(ReportFilter(), -1, 2, &more),
            (std::vector<std::string>{"vMap", "vNote"}));
  EXPECT_TRUE(more);
  // A cap equal to the number of names cuts nothing off, so more, still true from the call before,
  // has to be set back to false.
  EXPECT_EQ(store_->FieldNames(ReportFilter(), -1, 5, &more).size(), 5u);
  EXPECT_FALSE(more);
}

// A search that reads past the time limit is stopped, and says so; a store
// goes on beside a search that is still reading.
TEST(ReportSearchLimits, ASearchIsBoundedInTimeAndNeverHoldsUpAStore) {
  testing::TempDir dir;
  SqliteReportStore store(dir.File("library.db"));
  // Each note is one letter repeated 200 times, so "z" is never followed by "q" and the search
  // below must read each report to its end without a hit.
  for (int i = 0; i < 300; ++i) {
    store.Store({"{S" + std::to_string(i) + "}", "Doe", "Jane", "j@x",
                 "vMap=c1a0&vNote=" + std::string(200, 'a' + i % 26)});
  }
  // Text of two characters is looked for report by report, not in the index.
  ReportFilter slow;
  slow.text = "zq";
  // Under the default limit the same search finishes; this shows that the exceptions below come
  // from the limit and not from the filter.
  EXPECT_EQ(store.Count(slow), 0);
  // With no time at all the search is over its limit as soon as that is checked, so the test
  // doesn't depend on how fast the machine is.
  store.SetSearchLimit(std::chrono::milliseconds(0));
  EXPECT_THROW(store.Count(slow), SearchTimedOut);
  EXPECT_THROW(store.After(slow, 0, 500), SearchTimedOut);
  store.SetSearchLimit(ReportStore::kDefaultSearchLimit);
  // A search that was stopped leaves the store usable: the same count works again once the limit
  // is back.
  EXPECT_EQ(store.Count(slow), 0);

  // Another program's reader in the middle of a read stands for a long search.
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open(dir.File("library.db").c_str(), &reader), SQLITE_OK);
  sqlite3_stmt* reading = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(reader, "SELECT guid FROM reports", -1, &reading, nullptr),
            SQLITE_OK);
  // One step returns a row and leaves the statement open, so its read transaction stays open until
  // sqlite3_finalize. The store below has to write while that lasts.
  ASSERT_EQ(sqlite3_step(reading), SQLITE_ROW);
  EXPECT_EQ(store.Store({"{NEW}", "Doe", "Jane", "j@x", "vMap=c1a0"}), StoreOutcome::kStored);
  EXPECT_TRUE(store.Contains("{NEW}"));
  // The statement goes before its connection: sqlite3_close refuses to close while a statement is
  // unfinished.
  sqlite3_finalize(reading);
  sqlite3_close(reader);
  // The 300 reports from the loop and the one stored beside the reader.
  EXPECT_EQ(store.Count(), 301);
}

TEST_F(ReportSearchTest, TalliesForTheCharts) {
  auto tallies = [](const std::vector<ReportStore::Tally>& list) {
    std::vector<std::pair<std::string, int64_t>> pairs;
    for (const auto& tally : list) pairs.emplace_back(tally.key, tally.count);
    return pairs;
  };
  using Pairs = std::vector<std::pair<std::string, int64_t>>;
  // A day without reports, here the 3rd, is left out rather than given a zero.
  EXPECT_EQ(tallies(store_->CountPerDay(ReportFilter())),
            (Pairs{{"2026-03-01", 2}, {"2026-03-02", 1}, {"2026-03-04", 2}}));
  // G4 names two maps: it counts once for each.
  EXPECT_EQ(tallies(store_->CountPerValue(ReportFilter(), "vMap", 10)),
            (Pairs{{"c1a0", 2}, {"C1A0", 1}, {"c1a0a", 1}, {"c2a1", 1}}));
  // The limit keeps the most frequent values. With ties, as above, values come in byte order, so
  // C1A0 stands before c1a0a.
  EXPECT_EQ(tallies(store_->CountPerValue(ReportFilter(), "vMap", 1)), (Pairs{{"c1a0", 2}}));
  ReportFilter doe;
  doe.who = "doe";
  EXPECT_EQ(tallies(store_->CountPerDay(doe)), (Pairs{{"2026-03-01", 1}, {"2026-03-02", 1}}));
  EXPECT_EQ(tallies(store_->CountPerValue(doe, "vMap", 10)), (Pairs{{"C1A0", 1}, {"c1a0", 1}}));
  // A field filter's tallies come from the field index alone; they agree.
  ReportFilter maps;
  // "C1" in any case is in the maps of G1 to G4, and the last day then drops G4, which came on the
  // 4th. That leaves three.
  maps.fields = {{"vMap", ReportFilter::Match::kHas, "C1"}};
  maps.to_day = "2026-03-02";
  EXPECT_EQ(store_->Count(maps), 3);
  EXPECT_EQ(tallies(store_->CountPerDay(maps)), (Pairs{{"2026-03-01", 2}, {"2026-03-02", 1}}));
  EXPECT_EQ(tallies(store_->CountPerValue(maps, "vMap", 10)),
            (Pairs{{"C1A0", 1}, {"c1a0", 1}, {"c1a0a", 1}}));
  // The chart's field needn't be the filter's. Of the three matching reports only G2 and G3 have a
  // note, and the values appear decoded.
  EXPECT_EQ(tallies(store_->CountPerValue(maps, "vNote", 10)),
            (Pairs{{"50% off_key", 1}, {"door stuck", 1}}));
  EXPECT_EQ(Guids(store_->Range(maps, 1, 5, ReportStore::Order::kNewestFirst)),
            (std::vector<std::string>{"{G2}", "{G1}"}));
  EXPECT_EQ(store_->FieldNames(doe), (std::vector<std::string>{"vMap", "vNote", "vX", "vY", "vZ"}));
}

TEST(ReportFieldTable, AFileFromBeforeTheTableIsFilledOnceAtOpening) {
  testing::TempDir dir;
  const std::string path = dir.File("old.db");
  // The file as the library wrote it before fields were kept.
  RunSql(
      path,
      "CREATE TABLE reports (sequence INTEGER PRIMARY KEY AUTOINCREMENT,"
      " guid TEXT NOT NULL UNIQUE, last_name TEXT NOT NULL, first_name TEXT NOT NULL,"
      " email TEXT NOT NULL, report TEXT NOT NULL, received_at TEXT NOT NULL DEFAULT"
      " (strftime('%Y-%m-%d %H:%M:%f', 'now')));"
      "INSERT INTO reports (guid, last_name, first_name, email, report) VALUES"
      " ('{A}', 'Doe', 'Jane', 'j@x', 'vMap=c1a0'), ('{B}', 'Doe', 'Jane', 'j@x', 'vMap=c2a0');");
  // The exact condition is answered from the field table, so the counts below are right only if
  // opening filled that table for reports already in the file.
  ReportFilter c1a0;
  c1a0.fields = {{"vMap", ReportFilter::Match::kIs, "c1a0"}};
  {
    SqliteReportStore store(path);
    EXPECT_EQ(store.Count(c1a0), 1);
    // A report stored after the filling is indexed as it comes in, so the two ways of writing
    // fields have to lead to the same count.
    store.Store({"{C}", "Doe", "Jane", "j@x", "vMap=c1a0"});
    EXPECT_EQ(store.Count(c1a0), 2);
  }
  // An older copy of the library stores without fields; the next opening adds them, once.
  RunSql(path,
         "INSERT INTO reports (guid, last_name, first_name, email, report) VALUES"
         " ('{D}', 'Doe', 'Jane', 'j@x', 'vMap=c1a0')");
  // The first opening finds {D} without fields and adds them; the second has nothing to add. Both
  // must count three: {A}, {C} and {D}.
  for (int opening = 0; opening < 2; ++opening) {
    SCOPED_TRACE(opening);
    SqliteReportStore store(path);
    EXPECT_EQ(store.Count(c1a0), 3);
    EXPECT_EQ(store.CountPerValue(ReportFilter(), "vMap", 5).front().count, 3);
  }
}

TEST(ReportFieldTable, ARepeatedGuidAddsNoFields) {
  testing::TempDir dir;
  SqliteReportStore store(dir.File("library.db"));
  store.Store({"{A}", "Doe", "Jane", "j@x", "vMap=c1a0"});
  // The same GUID with another report text is turned away, and the fields of the text first stored
  // stay as they were.
  EXPECT_EQ(store.Store({"{A}", "Doe", "Jane", "j@x", "vMap=c1a0&vMap=c1a0"}),
            StoreOutcome::kAlreadyStored);
  EXPECT_EQ(store.CountPerValue(ReportFilter(), "vMap", 5).front().count, 1);
  EXPECT_EQ(store.FieldNames(ReportFilter()), std::vector<std::string>{"vMap"});
}

// Rows of the query on the file, each as "a|b|c".
std::vector<std::string> Rows(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db);
  std::vector<std::string> rows;
  // If the query could not be prepared, statement is null and the loop is skipped; the test then
  // fails on the expectation above instead of crashing here.
  while (statement && sqlite3_step(statement) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(statement); ++i) {
      // SQLite gives a null pointer for an SQL NULL, which a std::string can't be made from, so it
      // is written out as a word.
      const unsigned char* text = sqlite3_column_text(statement, i);
      row += (i ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "NULL");
    }
    rows.push_back(row);
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return rows;
}

// What the count tables hold that counting the indexes afresh does not, and
// the other way round: nothing, whatever happened to the reports.
std::vector<std::string> CountsOutOfStep(const std::string& path) {
  // day_counts keeps for each day the number of reports and the first and last sequence, so all of
  // these have to follow when a report at either end of a day is erased.
  const std::string days =
      "SELECT day, COUNT(*), MIN(sequence), MAX(sequence) FROM report_days GROUP BY day";
  const std::string counted_days =
      "SELECT day, reports, first_sequence, last_sequence FROM day_counts";
  // Counts reports, not rows: a report holding the same value of a field twice adds one.
  const std::string values =
      "SELECT name, value, day, COUNT(DISTINCT sequence) FROM report_fields"
      " GROUP BY name, value, day";
  const std::string counted_values = "SELECT name, value, day, reports FROM value_day_counts";
  // For each name, the number of reports holding it more than once, whether with the same value or
  // with different ones.
  const std::string repeated =
      "SELECT name, COUNT(*) FROM (SELECT sequence, name FROM report_fields"
      " GROUP BY sequence, name HAVING COUNT(*) > 1) GROUP BY name";
  const std::string counted_repeated = "SELECT name, reports FROM repeated_names";
  std::vector<std::string> out;
  // EXCEPT only shows rows of its left side that the right side lacks. Each pair is therefore run
  // both ways, or a row too many in a count table would go unnoticed.
  for (const auto& [a, b] : std::vector<std::pair<std::string, std::string>>{
           {days, counted_days}, {counted_days, days}, {values, counted_values},
           {counted_values, values}, {repeated, counted_repeated}, {counted_repeated, repeated}}) {
    for (const std::string& row : Rows(path, a + " EXCEPT " + b)) out.push_back(row);
  }
  return out;
}

// One filter and what each part of the overview should show for it. per_map is the chart of vMap,
// whatever field the filter is on.
struct LookCase {
  const char* what;
  ReportFilter filter;
  int64_t matching;
  std::vector<std::string> newest_first;  // the page's GUIDs
  std::vector<std::pair<std::string, int64_t>> per_day;
  std::vector<std::pair<std::string, int64_t>> per_map;
};

// Turns tallies into plain pairs, which can be compared with a list written in a test and are
// printed readably when they differ.
std::vector<std::pair<std::string, int64_t>> Pairs(const std::vector<ReportStore::Tally>& list) {
  std::vector<std::pair<std::string, int64_t>> pairs;
  for (const auto& tally : list) pairs.emplace_back(tally.key, tally.count);
  return pairs;
}

// Checks each case in both orders and against Count, and then asks for pages of one report each.
// The store may hold other reports between two calls, so a test can run it before and after
// erasing some.
void ExpectLooks(ReportStore& store, const std::vector<LookCase>& cases) {
  for (const LookCase& c : cases) {
    SCOPED_TRACE(c.what);
    const ReportStore::Overview look =
        store.Look(c.filter, "vMap", 10, 0, 50, ReportStore::Order::kNewestFirst);
    EXPECT_EQ(look.matching, c.matching);
    EXPECT_EQ(store.Count(c.filter), c.matching);
    EXPECT_EQ(Guids(look.rows), c.newest_first);
    EXPECT_EQ(Pairs(look.per_day), c.per_day);
    EXPECT_EQ(Pairs(look.per_value), c.per_map);
    // The sets here are small, so the chart covers each matching report; a very broad set would
    // have its chart cut to the newest ones.
    EXPECT_EQ(look.chart_reports, c.matching);
    // The same reports in reverse: the order may change which comes first, not which are found.
    std::vector<std::string> oldest_first(c.newest_first.rbegin(), c.newest_first.rend());
    EXPECT_EQ(Guids(store.Look(c.filter, "vMap", 10, 0, 50, ReportStore::Order::kOldestFirst).rows),
              oldest_first);
    // The second page of one report a page.
    EXPECT_EQ(Guids(store.Look(c.filter, "vMap", 10, 1, 1, ReportStore::Order::kNewestFirst).rows),
              c.newest_first.size() > 1 ? std::vector<std::string>{c.newest_first[1]}
                                        : std::vector<std::string>{});
  }
}

FieldCondition Is(const char* name, const char* value) {
  return {name, FieldCondition::Match::kIs, value};
}

TEST_F(ReportSearchTest, ThePageOverviewAgreesWithTheReportsBeforeAndAfterDeletingSome) {
  // The fixture moved the days with plain SQL, so this first checks that the counts followed those
  // updates before anything is erased.
  EXPECT_EQ(CountsOutOfStep(path_), std::vector<std::string>{});
  ReportFilter all;
  ReportFilter map;
  map.fields = {Is("vMap", "c1a0")};
  ReportFilter doe;
  doe.who = "doe";
  ReportFilter stuck;
  stuck.text = "stuck";
  ReportFilter first_days;
  first_days.to_day = "2026-03-02";
  ReportFilter map_and_note;
  map_and_note.fields = {Is("vMap", "c1a0a"), Is("vNote", "door stuck")};
  // In the case "one map" the filter and the chart are on the same field, and the chart shows only
  // the value asked for: G4 also holds c2a1, which is not listed. For "all" it is, and G4 counts
  // once for each of its two maps.
  ExpectLooks(*store_,
              {{"all", all, 5, {"{G5}", "{G4}", "{G3}", "{G2}", "{G1}"},
                {{"2026-03-01", 2}, {"2026-03-02", 1}, {"2026-03-04", 2}},
                {{"c1a0", 2}, {"C1A0", 1}, {"c1a0a", 1}, {"c2a1", 1}}},
               {"one map", map, 2, {"{G4}", "{G1}"}, {{"2026-03-01", 1}, {"2026-03-04", 1}},
                {{"c1a0", 2}}},
               {"a playtester", doe, 2, {"{G3}", "{G1}"}, {{"2026-03-01", 1}, {"2026-03-02", 1}},
                {{"C1A0", 1}, {"c1a0", 1}}},
               {"text", stuck, 1, {"{G2}"}, {{"2026-03-01", 1}}, {{"c1a0a", 1}}},
               {"days", first_days, 3, {"{G3}", "{G2}", "{G1}"},
                {{"2026-03-01", 2}, {"2026-03-02", 1}},
                {{"C1A0", 1}, {"c1a0", 1}, {"c1a0a", 1}}},
               {"two fields", map_and_note, 1, {"{G2}"}, {{"2026-03-01", 1}}, {{"c1a0a", 1}}}});
  EXPECT_EQ(store_->KnownFields(10),
            (std::vector<std::string>{"vMap", "vNote", "vX", "vY", "vZ"}));
  EXPECT_EQ(store_->KnownFields(2), (std::vector<std::string>{"vMap", "vNote"}));
  // Erasing is one statement on the reports, from any connection.
  RunSql(path_, "DELETE FROM reports WHERE guid IN ('{G1}', '{G2}', '{G4}')");
  // The DELETE named only the reports table and came from a connection that is not the store's,
  // yet the indexes and their counts must have followed.
  EXPECT_EQ(CountsOutOfStep(path_), std::vector<std::string>{});
  // G3 and G5 are left. Both have a day and a search entry, but G5's report is empty, so just one
  // report still has fields.
  EXPECT_EQ(Rows(path_,
                 "SELECT (SELECT COUNT(*) FROM report_days) || ' ' ||"
                 " (SELECT COUNT(DISTINCT sequence) FROM report_fields) || ' ' ||"
                 " (SELECT COUNT(*) FROM report_search)"),
            std::vector<std::string>{"2 1 2"});
  ExpectLooks(*store_,
              {{"all", all, 2, {"{G5}", "{G3}"}, {{"2026-03-02", 1}, {"2026-03-04", 1}},
                {{"C1A0", 1}}},
               {"one map", map, 0, {}, {}, {}},
               {"a playtester", doe, 1, {"{G3}"}, {{"2026-03-02", 1}}, {{"C1A0", 1}}},
               {"text", stuck, 0, {}, {}, {}},
               {"days", first_days, 1, {"{G3}"}, {{"2026-03-02", 1}}, {{"C1A0", 1}}},
               {"two fields", map_and_note, 0, {}, {}, {}}});
  // vX, vY and vZ were held by G1 alone and disappear with it, while vMap and vNote live on in G3.
  EXPECT_EQ(store_->KnownFields(10), (std::vector<std::string>{"vMap", "vNote"}));
  // Stored again: counted again.
  store_->Store({"{G6}", "Doe", "Jane", "jane@example.org", "vMap=c1a0&vMap=c1a0&vNote=stuck"});
  EXPECT_EQ(CountsOutOfStep(path_), std::vector<std::string>{});
  // G6 names c1a0 twice and is still one report. G1 and G4, the earlier matches, are gone.
  EXPECT_EQ(store_->Count(map), 1);
  EXPECT_EQ(store_->CountPerValue(ReportFilter(), "vMap", 5).front().count, 1);
}

TEST(ReportCounts, TheChartOfASetReadWholeAgreesWithCountingEveryReport) {
  testing::TempDir dir;
  const std::string path = dir.File("library.db");
  {
    SqliteReportStore store(path);
    // The moduli differ so that the fields overlap in many combinations. Report 77, for one, is
    // divisible by 7 and by 11 and holds three vMap values: m2, m2 again and extra.
    for (int i = 1; i <= 150; ++i) {
      // vKind: one of three, once a report; vMap: one of five, some reports
      // holding it twice (the same map, or another); vMany: a value a report.
      std::string report = "vKind=k" + std::to_string(i % 3) + "&vMap=m" + std::to_string(i % 5);
      if (i % 7 == 0) report += "&vMap=m" + std::to_string(i % 5);
      if (i % 11 == 0) report += "&vMap=extra";
      // vMany differs in each report, so a chart limited to four values has to put the rest into
      // other_values. Each fourth note is "door stuck".
      report += "&vMany=v" + std::to_string(i) + "&vNote=" + (i % 4 == 0 ? "door%20stuck" : "ok");
      store.Store({"{R" + std::to_string(i) + "}", i % 2 ? "Doe" : "Roe", "Jo", "j@x", report});
    }
  }
  // Three days, in the order the reports came.
  RunSql(path,
         "UPDATE reports SET received_at = '2026-03-0' || (1 + sequence / 60) || ' 10:00:00.000';"
         "UPDATE report_fields SET day = (SELECT substr(received_at, 1, 10) FROM reports"
         " WHERE reports.sequence = report_fields.sequence);"
         "UPDATE report_days SET day = (SELECT substr(received_at, 1, 10) FROM reports"
         " WHERE reports.sequence = report_days.sequence)");
  SqliteReportStore store(path);
  ReportFilter doe;
  doe.who = "doe";
  ReportFilter stuck;
  stuck.text = "stuck";
  ReportFilter kind_and_note;
  // Matched by numbers that leave 1 when divided by 3 and are divisible by 4: 4, 16, 28 and so on.
  kind_and_note.fields = {Is("vKind", "k1"), Is("vNote", "door stuck")};
  ReportFilter map_and_note;
  // Matched by 12, 32, 52 and so on. Some of them, such as 112, hold m2 twice, so adding up rows
  // instead of reports would give too many.
  map_and_note.fields = {Is("vMap", "m2"), Is("vNote", "door stuck")};
  ReportFilter doe_late = doe;
  // The day is 1 + sequence / 60 in whole numbers: reports 1 to 59 are on the 1st, 60 to 119 on
  // the 2nd, 120 to 150 on the 3rd. This filter therefore begins at report 60.
  doe_late.from_day = "2026-03-02";
  const struct {
    const char* what;
    ReportFilter filter;
  } filters[] = {{"a playtester", doe},
                 {"text", stuck},
                 {"a field held once a report, and another", kind_and_note},
                 {"a field some reports hold twice, and another", map_and_note},
                 {"a playtester, later days", doe_late}};
  for (const auto& f : filters) {
    // No report has vNone: its chart has to come out the same both ways even with nothing to
    // count.
    for (const char* chart : {"vKind", "vMap", "vMany", "vNote", "vNone"}) {
      SCOPED_TRACE(std::string(f.what) + ", chart of " + chart);
      const ReportStore::Overview look =
          store.Look(f.filter, chart, 4, 0, 50, ReportStore::Order::kNewestFirst);
      int64_t others = 0;
      // Compares two ways to the same numbers, the overview's and the separate count's. No
      // expected values are written down, so the check holds for each pairing of filter and chart.
      EXPECT_EQ(Pairs(look.per_value), Pairs(store.CountPerValue(f.filter, chart, 4, &others)));
      EXPECT_EQ(look.other_values, others);
      EXPECT_EQ(look.chart_reports, look.matching);
      // Without this, two empty results would agree and the comparison would prove nothing.
      EXPECT_GT(look.matching, 0);
      // The set itself, read from report_values, agrees with the field table.
      EXPECT_EQ(look.matching, store.Count(f.filter));
      EXPECT_EQ(Pairs(look.per_day), Pairs(store.CountPerDay(f.filter)));
    }
  }
}

TEST(ReportSearchNames, APlaytesterTypedInAnyCaseOfAnyScriptIsFound) {
  testing::TempDir dir;
  SqliteReportStore store(dir.File("library.db"));
  // Names as a gateway of each code page sent them: decoded when stored.
  store.Store({"{P}", "Wi\x9Cniewski", "\xA3ukasz", "l@x", "n=1"}, 1250);
  store.Store({"{R}", "\xC8\xE2\xE0\xED\xEE\xE2\xE0", "\xC0\xED\xED\xE0", "a@x", "n=2"}, 1251);
  // The last argument is the code page the bytes are in, and it decides what they mean: 0xE1 is a
  // Greek alpha in 1253 but a Cyrillic letter in 1251. Reading a name with the wrong page would
  // store other letters, and no search would find it.
  store.Store({"{G}", "\xD0\xE1\xF0\xE1\xE4\xFC\xF0\xEF\xF5\xEB\xEF\xF2",
               "\xD3\xEF\xF6\xDF\xE1", "s@x", "n=3"}, 1253);
  // Turkish has a dotless small i and a dotted capital I, which plain lowercasing doesn't bring
  // together with the usual pair; the cases below search for both.
  store.Store({"{T}", "Y\xFDlmaz", "\xDDpek", "i@x", "n=4"}, 1254);
  // What is typed is UTF-8, whatever code page the name arrived in, and its case often differs
  // from the stored one. A part of a name is enough.
  const struct {
    const char* typed;
    const char* guid;
  } cases[] = {
      {"\xC5\x82ukasz", "{P}"},                         // łukasz
      {"WI\xC5\x9ANIEWSKI", "{P}"},                     // WIŚNIEWSKI
      {"\xD0\xB0\xD0\xBD\xD0\xBD\xD0\xB0", "{R}"},        // анна
      {"\xD0\x98\xD0\x92\xD0\x90\xD0\x9D", "{R}"},        // ИВАН
      {"\xCE\xA0\xCE\x91\xCE\xA0\xCE\x91", "{G}"},        // ΠΑΠΑ
      {"y\xC4\xB1lmaz", "{T}"},                         // yılmaz
      {"ipek", "{T}"},                                  // İpek
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    ReportFilter filter;
    filter.who = c.typed;
    EXPECT_EQ(Guids(store.Range(filter, 0, 50, ReportStore::Order::kNewestFirst)),
              std::vector<std::string>{c.guid});
    // The overview finds its rows by a call of its own, so the name has to be found there as well
    // as in the plain list.
    EXPECT_EQ(Guids(store.Look(filter, "n", 10, 0, 50, ReportStore::Order::kNewestFirst).rows),
              std::vector<std::string>{c.guid});
  }
}

TEST(ReportCounts, AFileFromBeforeTheCountsIsCountedOnceAtOpening) {
  testing::TempDir dir;
  const std::string path = dir.File("library.db");
  {
    SqliteReportStore store(path);
    // {A} holds vMap twice with different maps, which makes it the one report that repeated_names
    // has to note.
    store.Store({"{A}", "Doe", "Jane", "j@x", "vMap=c1a0&vMap=c2a0"});
    store.Store({"{B}", "Doe", "Jane", "j@x", "vMap=c1a0"});
  }
  RunSql(path,
         "DROP TABLE day_counts; DROP TABLE value_day_counts; DROP TABLE repeated_names;");
  // The first opening makes the dropped tables again from the indexes. The second finds them in
  // place and must not count the reports a second time.
  for (int opening = 0; opening < 2; ++opening) {
    SCOPED_TRACE(opening);
    SqliteReportStore store(path);
    EXPECT_EQ(CountsOutOfStep(path), std::vector<std::string>{});
    EXPECT_EQ(Rows(path, "SELECT name, reports FROM repeated_names"),
              std::vector<std::string>{"vMap|1"});
    ReportFilter map;
    map.fields = {Is("vMap", "c1a0")};
    EXPECT_EQ(store.Count(map), 2);
  }
}

// The work SQLite does (virtual-machine steps, triggers included) to write
// one more field row of report 1, rolled back: a count, not a time.
int StepsToIndexOneField(const std::string& path) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // Opens a transaction so that the insert can be measured and then undone; the file is the same
  // afterwards, and the next measurement starts from one vNote in report 1.
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  // Position 99 is clear of the report's own field, and the day is copied from report_days so that
  // the row looks like one the store would write. Report 1 must be in report_days, or nothing is
  // inserted and the steps mean nothing.
  EXPECT_EQ(sqlite3_prepare_v2(db,
                               "INSERT INTO report_fields (sequence, position, name, value, day)"
                               " SELECT 1, 99, 'vNote', 'again', day FROM report_days"
                               " WHERE sequence = 1",
                               -1, &insert, nullptr),
            SQLITE_OK);
  EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
  // Read before sqlite3_finalize, since the counter belongs to the statement. The last argument,
  // 0, leaves it without resetting it.
  const int steps = sqlite3_stmt_status(insert, SQLITE_STMTSTATUS_VM_STEP, 0);
  sqlite3_finalize(insert);
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return steps;
}

// Other reports holding the same field (rows written straight into the
// index, as the index pass would), numbered `first` to `last`.
std::string OtherNotes(int first, int last) {
  // Both ends are included: 2 to 101 makes 100 rows. The values differ, so the rows share only the
  // name with report 1.
  return "WITH RECURSIVE n(i) AS (SELECT " + std::to_string(first) +
         " UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(last) +
         ") INSERT INTO report_fields (sequence, position, name, value, day)"
         " SELECT i, 0, 'vNote', 'note ' || i, '2026-01-01' FROM n;";
}

TEST(ReportCounts, IndexingAFieldReadsItsOwnReportNotEveryReportWithThatField) {
  // The older form of the trigger that notes a field held twice, as files
  // written before carry it: it read every row of the field's name.
  const std::string older_trigger =
      "DROP TRIGGER name_repeated;"
      "CREATE TRIGGER name_repeated AFTER INSERT ON report_fields"
      " WHEN (SELECT COUNT(*) FROM report_fields WHERE sequence = new.sequence"
      "  AND name = new.name) = 2 BEGIN"
      " INSERT INTO repeated_names (name, reports) VALUES (new.name, 1)"
      "  ON CONFLICT (name) DO UPDATE SET reports = reports + 1;"
      " END;";
  testing::TempDir dir;
  const std::string path = dir.File("library.db");
  {
    SqliteReportStore store(path);
    // The only report stored the normal way; it gets sequence 1, which the measured insert relies
    // on.
    store.Store({"{A}", "Doe", "Jane", "j@x", "vNote=first"});
  }
  // The rows go in under the older trigger, and the reopening that follows is where that trigger
  // has to give way to the current one. Without it the old, slower form would be measured.
  RunSql(path, older_trigger + OtherNotes(2, 101));
  { SqliteReportStore reopened(path); }
  const int few = StepsToIndexOneField(path);
  RunSql(path, older_trigger + OtherNotes(102, 5101));
  { SqliteReportStore reopened(path); }
  const int many = StepsToIndexOneField(path);
  // There are 51 times as many other reports, so work that grew with them would be far above twice
  // the steps. The factor of two leaves room for small differences, such as a deeper index.
  EXPECT_LT(many, few * 2) << "with 100 other reports: " << few << " steps, with 5100: " << many;
  // And the note of the field held twice is still taken.
  RunSql(path, "INSERT INTO report_fields (sequence, position, name, value, day)"
               " SELECT 1, 99, 'vNote', 'again', day FROM report_days WHERE sequence = 1");
  // Just the one: the measured inserts were rolled back, and each of the other reports holds vNote
  // once.
  EXPECT_EQ(Rows(path, "SELECT name, reports FROM repeated_names"),
            std::vector<std::string>{"vNote|1"});
}

TEST(ReportCounts, AChartOfAVeryBroadSetCountsItsNewestReportsAndSaysSo) {
  testing::TempDir dir;
  const std::string path = dir.File("library.db");
  // More reports than a chart counts one by one, written as an older
  // library left them (indexed at opening).
  const int64_t reports = ReportStore::kChartReports + 50;
  RunSql(path,
         "CREATE TABLE reports (sequence INTEGER PRIMARY KEY AUTOINCREMENT,"
         " guid TEXT NOT NULL UNIQUE, last_name TEXT NOT NULL, first_name TEXT NOT NULL,"
         " email TEXT NOT NULL, report TEXT NOT NULL, received_at TEXT NOT NULL DEFAULT"
         " (strftime('%Y-%m-%d %H:%M:%f', 'now')));"
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
             std::to_string(reports) +
             ") INSERT INTO reports (guid, last_name, first_name, email, report, received_at)"
             " SELECT 'g' || i, 'Doe', 'Jane', 'j@x',"
             " 'vMap=' || CASE WHEN i <= 50 THEN 'old' ELSE 'new' END || '&vNote=stuck',"
             " '2026-03-01 00:00:00.000' FROM n");
  SqliteReportStore store(path);
  // The reports were not in any index when the file was opened. Until the indexing is done a
  // search could miss some, and the totals below would be too low.
  store.WaitForIndex();
  ReportFilter stuck;
  stuck.text = "stuck";
  const ReportStore::Overview look =
      store.Look(stuck, "vMap", 10, 0, 50, ReportStore::Order::kNewestFirst);
  // Only the chart of values is limited; the total and the counts per day still cover each
  // matching report.
  EXPECT_EQ(look.matching, reports);
  EXPECT_EQ(Pairs(look.per_day), (std::vector<std::pair<std::string, int64_t>>{
                                     {"2026-03-01", reports}}));
  // Tells the page how many reports the chart stands for, so that it can say the chart isn't of
  // all of them.
  EXPECT_EQ(look.chart_reports, ReportStore::kChartReports);
  // Reports 1 to 50 have the map "old" and the rest "new". The newest kChartReports are number 51
  // and up, so "old" doesn't appear at all.
  EXPECT_EQ(Pairs(look.per_value), (std::vector<std::pair<std::string, int64_t>>{
                                       {"new", ReportStore::kChartReports}}));
  // The counts know every report.
  EXPECT_EQ(Pairs(store.CountPerValue(ReportFilter(), "vMap", 10)),
            (std::vector<std::pair<std::string, int64_t>>{{"new", reports - 50}, {"old", 50}}));
}

}  // namespace
}  // namespace reportlib
