// What every store must do, whatever keeps the reports: store, verify and
// repeat; each filter with its count, its pages and its days agreeing; the
// export's order; fields, groups, triage, erasure and places. Each case runs
// against every backend registered (StoreConformance.h), through ReportStore
// only.
#include "StoreConformance.h"

#include <ctime>
#include <filesystem>
#include <regex>
#include <set>
#include <thread>

namespace reportlib::testing {

// Numbers the scratch folders store1, store2 and so on, because a test may open several stores and
// two of them in one folder would share their files. The folder is created here, before the
// backend's factory runs, so a factory can put files in it at once.
std::unique_ptr<ReportStore> StoreConformanceTest::Open(const StoreOptions& options) {
  const std::string scratch = dir_.File("store" + std::to_string(++opened_));
  std::filesystem::create_directory(scratch);
  return GetParam().open(options, scratch);
}

namespace {

using Match = ReportFilter::Match;
using Order = ReportStore::Order;

// Fresh because the scratch folder was created just before the call: there is no library.db in it
// yet.
std::unique_ptr<ReportStore> OpenFreshSqlite(const StoreOptions& options,
                                             const std::string& scratch) {
  return OpenStore("sqlite:" + scratch + "/library.db", options);
}

// GoogleTest puts the prefix and the backend's name around each case, as in
// Sqlite/StoreConformanceTest.PlacesOfOneMap/sqlite, so a failure shows which backend broke the
// rule.
INSTANTIATE_TEST_SUITE_P(Sqlite, StoreConformanceTest,
                         ::testing::Values(StoreBackend{"sqlite", OpenFreshSqlite}), BackendName);

// Keeps the order of the reports, so comparing two lists checks the order as well as the content,
// and a failure prints readable GUIDs.
std::vector<std::string> Guids(const std::vector<StoredReport>& reports) {
  std::vector<std::string> guids;
  for (const StoredReport& report : reports) guids.push_back(report.fields.guid);
  return guids;
}

// Lets a case list its reports once, newest first, and still be checked against oldest-first
// reads.
std::vector<std::string> Reversed(std::vector<std::string> guids) {
  return std::vector<std::string>(guids.rbegin(), guids.rend());
}

// A filter with one field condition. With kIs the decoded value has to be equal, case included;
// with kHas it has to contain the text in any case, so an empty value with kHas asks only that the
// field be there.
ReportFilter FieldFilter(const char* name, const char* value, Match match = Match::kIs) {
  ReportFilter filter;
  filter.fields = {{name, match, value}};
  return filter;
}

// Takes the filter by value and returns the changed copy, so that a case table can build a filter
// with several conditions inside its initializer. The change runs before With returns, so a lambda
// may capture locals by reference.
template <typename Change>
ReportFilter With(ReportFilter filter, Change change) {
  change(filter);
  return filter;
}

// The day before `day` ("YYYY-MM-DD").
std::string DayBefore(const std::string& day) {
  std::tm date{};
  date.tm_year = std::stoi(day.substr(0, 4)) - 1900;
  date.tm_mon = std::stoi(day.substr(5, 2)) - 1;
  // For the first of a month this gives day 0, which timegm turns into the last day of the month
  // before: 2024-03-01 becomes March 0, and so 2024-02-29.
  date.tm_mday = std::stoi(day.substr(8, 2)) - 1;
  // timegm reads the fields as UTC and gmtime_r writes them back as UTC, so the machine's time
  // zone and daylight saving cannot shift the day.
  const time_t moment = timegm(&date);
  gmtime_r(&moment, &date);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &date);
  return text;
}

// Five reports of two maps, three playtesters and text beyond ASCII (the
// last name arrives in the gateway's code page, Windows-1252).
void StoreFiveReports(ReportStore& store) {
  // Each report is there for some filter case: {G1} and {G3} differ in the case of the map name,
  // {G2} has a longer map name that contains c1a0, {G3} holds a percent sign and an underscore
  // once decoded, {G4} has a part without '=' and two values of vMap, and {G5} is empty. Changing
  // one of them changes the expected lists of several tests.
  for (const StoreQuery& report : std::vector<StoreQuery>{
           {"{G1}", "Doe", "Jane", "jane@example.org", "vMap=c1a0&vX=1&vY=2&vZ=3"},
           {"{G2}", "M\xFCller", "Kai", "kai@studio.example", "vMap=c1a0a&vNote=door%20stuck"},
           {"{G3}", "Doe", "John", "john@example.org", "vMap=C1A0&vNote=50%25 off_key"},
           {"{G4}", "Roe", "Ann", "ann@example.org", "crashed&vMap=c2a1&vMap=c1a0"},
           {"{G5}", "Roe", "Ann", "ann@example.org", ""},
       }) {
    // ASSERT leaves only this helper, not the test that called it: the test goes on with fewer
    // reports, so read the first failure first.
    ASSERT_EQ(store.Store(report), StoreOutcome::kStored) << report.guid;
  }
  store.WaitForIndex();
}

// Stores four awkward reports, tries a repeat, then compares every column with what went in. The
// texts hold broken escapes, empty parts, a control byte and bytes that are not valid UTF-8, so a
// store that decoded, repaired or cut a report would fail.
TEST_P(StoreConformanceTest, StoresEachGuidOnceByteForByte) {
  StoreOptions options;
  options.code_page = 1250;  // for gateways that name none
  const std::unique_ptr<ReportStore> store = Open(options);
  struct Case {
    StoreQuery report;
    int code_page;  // as the gateway named it; 0: none
    int kept;       // the code page the store keeps with it
  };
  // Only {A} comes with code page 0, so it alone gets the 1250 from the options; the others keep
  // the one named with them. {D} is marked 65001 although its report text is not valid UTF-8, and
  // that text has to come back unchanged too.
  const std::vector<Case> cases = {
      {{"{A}", "Doe", "Jane", "jane@example.org", "vMap=c1a0&vX=1"}, 0, 1250},
      {{"{B}", "M\xFCller", "K\xE4i", "k@x", "a=%26&b=%zz&=&&c&\x01\xFF"}, 1252, 1252},
      {{"{C}", "", "", "", ""}, 1251, 1251},
      {{"{D}", "\xD0\x9F", "x'y\"z", "a%40b", "text=\xE4\xF6&q=?&r=%"}, 65001, 65001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report.guid);
    EXPECT_FALSE(store->Contains(c.report.guid));
    EXPECT_EQ(store->Store(c.report, c.code_page), StoreOutcome::kStored);
    EXPECT_TRUE(store->Contains(c.report.guid));
  }
  // A repeat stores nothing, whatever it brings.
  EXPECT_EQ(store->Store({"{B}", "Other", "Other", "o@x", "vMap=other"}), StoreOutcome::kAlreadyStored);
  EXPECT_FALSE(store->Contains("{b}"));  // GUIDs are compared exactly
  EXPECT_FALSE(store->Contains("{E}"));
  // Still four after the repeat of {B}: it neither added a row nor moved the last sequence number
  // on. The comparison below also shows that it left the names, text and code page of the first
  // {B} alone.
  EXPECT_EQ(store->Count(), static_cast<int64_t>(cases.size()));
  EXPECT_EQ(store->LastSequence(), static_cast<int64_t>(cases.size()));

  const std::vector<StoredReport> all = store->All();
  ASSERT_EQ(all.size(), cases.size());
  const std::regex received("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}");
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].report.guid);
    const StoredReport& stored = all[i];
    // Sequences start at 1 in a fresh store and have no gaps here. Other tests build on this when
    // they write sequence numbers as literals or start reading after 0.
    EXPECT_EQ(stored.sequence, static_cast<int64_t>(i + 1));  // arrival order
    EXPECT_EQ(stored.fields.guid, cases[i].report.guid);
    EXPECT_EQ(stored.fields.last_name, cases[i].report.last_name);
    EXPECT_EQ(stored.fields.first_name, cases[i].report.first_name);
    EXPECT_EQ(stored.fields.email, cases[i].report.email);
    EXPECT_EQ(stored.fields.report, cases[i].report.report);
    EXPECT_EQ(stored.code_page, cases[i].kept);
    EXPECT_TRUE(std::regex_match(stored.received_at, received)) << stored.received_at;
    if (i > 0) {
      // Equal times are allowed, since two reports can arrive within one millisecond. Comparing
      // the strings compares the times because the format has a fixed width with the largest unit
      // first.
      EXPECT_LE(all[i - 1].received_at, stored.received_at);
    }
    StoredReport found;
    ASSERT_TRUE(store->Find(stored.sequence, found));
    EXPECT_EQ(found.fields.report, stored.fields.report);
    EXPECT_EQ(found.received_at, stored.received_at);
  }
  StoredReport none;
  EXPECT_FALSE(store->Find(99, none));
  // Newest first is {D}, {C}, {B}, {A}; skipping one and taking two leaves {C} and {B}. The offset
  // counts in the requested order, not by sequence.
  EXPECT_EQ(Guids(store->Range(1, 2, Order::kNewestFirst)),
            (std::vector<std::string>{"{C}", "{B}"}));
  EXPECT_EQ(Guids(store->Range(1, -1, Order::kOldestFirst)),
            (std::vector<std::string>{"{B}", "{C}", "{D}"}));
  EXPECT_TRUE(store->Progress().complete);
  EXPECT_TRUE(store->GroupingProgress().complete);
}

// Gateways that race with the same GUIDs: each is stored once, and only one
// of them hears "stored".
TEST_P(StoreConformanceTest, RacingStoresOfOneGuidStoreItOnce) {
  const std::unique_ptr<ReportStore> store = Open();
  constexpr int kGateways = 8;
  constexpr int kGuids = 20;
  // Sized before the threads start and never resized after that; each thread appends only to its
  // own inner vector, so no lock is needed.
  std::vector<std::vector<StoreOutcome>> outcomes(kGateways);
  std::vector<std::thread> gateways;
  for (int g = 0; g < kGateways; ++g) {
    // g is captured by value because the loop changes it while the threads run. The rest is
    // captured by reference and outlives the threads, which are joined below.
    gateways.emplace_back([&, g] {
      for (int i = 0; i < kGuids; ++i) {
        // All threads go through the GUIDs in the same order, so outcomes[g][i] is what gateway g
        // heard about {Ri}. The report text differs per gateway, which must not make the GUID
        // count as a new one.
        outcomes[g].push_back(store->Store(
            {"{R" + std::to_string(i) + "}", "Doe", "Jane", "j@x", "from=" + std::to_string(g)}));
      }
    });
  }
  // The outcomes may be read only after this join. Destroying a thread that was not joined would
  // also end the program.
  for (std::thread& gateway : gateways) gateway.join();
  for (int i = 0; i < kGuids; ++i) {
    int stored = 0;
    // The comparison adds 1 or 0, so the sum over the eight gateways is the number of them that
    // were told "stored".
    for (int g = 0; g < kGateways; ++g) stored += outcomes[g][i] == StoreOutcome::kStored;
    EXPECT_EQ(stored, 1) << i;
  }
  // 160 attempts leave 20 rows: this catches a duplicate row that the outcomes alone would not
  // show.
  EXPECT_EQ(store->Count(), kGuids);
}

// Runs each filter through every way of reading by filter: Range whole and in pages, Count,
// CountPerDay, Look, After and Beside. All are compared with the one list in the case, so a
// condition that is handled differently in one of them shows up here.
TEST_P(StoreConformanceTest, EveryFilterAgreesWithItsPagesAndDays) {
  const std::unique_ptr<ReportStore> store = Open();
  StoreFiveReports(*store);
  const std::vector<StoredReport> all = store->All();
  ASSERT_EQ(all.size(), 5u);
  // The reports came just now: days around theirs.
  const std::string first_day = all.front().received_at.substr(0, 10);
  // Taken from the reports themselves, not from the clock, and kept apart from the first day: a
  // run that passes midnight while storing has two days, and the day cases still hold.
  const std::string last_day = all.back().received_at.substr(0, 10);
  struct Case {
    const char* what;
    ReportFilter filter;
    std::vector<std::string> newest_first;
  };
  const std::vector<std::string> everything = {"{G5}", "{G4}", "{G3}", "{G2}", "{G1}"};
  // The percent and underscore cases guard against pattern matching as in SQL's LIKE: read as a
  // wildcard, "%" would find {G2} as well as {G3}. "Empty value is" finds nothing because a report
  // without vNote does not count as one with an empty vNote. Conditions add up, and two on one
  // field may be met by different values of it: {G4} has both c2a1 and c1a0.
  const Case cases[] = {
      {"nothing", {}, everything},
      {"field is, exactly", FieldFilter("vMap", "c1a0"), {"{G4}", "{G1}"}},
      {"field has, any case", FieldFilter("vMap", "c1a0", Match::kHas),
       {"{G4}", "{G3}", "{G2}", "{G1}"}},
      {"decoded value", FieldFilter("vNote", "door stuck"), {"{G2}"}},
      {"% and _ are letters", FieldFilter("vNote", "0% off_", Match::kHas), {"{G3}"}},
      {"% alone finds no other", FieldFilter("vNote", "%", Match::kHas), {"{G3}"}},
      {"empty value is", FieldFilter("vNote", ""), {}},
      {"field present", FieldFilter("vNote", "", Match::kHas), {"{G3}", "{G2}"}},
      {"unknown field", FieldFilter("vNope", "c1a0"), {}},
      {"two fields, both to hold",
       With(FieldFilter("vMap", "c1a0", Match::kHas),
            [](ReportFilter& f) { f.fields.push_back({"vNote", Match::kHas, "stuck"}); }),
       {"{G2}"}},
      {"two values of one field",
       With(FieldFilter("vMap", "c2a1"),
            [](ReportFilter& f) { f.fields.push_back({"vMap", Match::kIs, "c1a0"}); }),
       {"{G4}"}},
      {"who: last name", With(ReportFilter(), [](ReportFilter& f) { f.who = "doe"; }),
       {"{G3}", "{G1}"}},
      {"who: e-mail", With(ReportFilter(), [](ReportFilter& f) { f.who = "@studio"; }), {"{G2}"}},
      {"who: any case beyond ASCII",
       With(ReportFilter(), [](ReportFilter& f) { f.who = "M\xC3\x9CLLER"; }), {"{G2}"}},
      {"text in a part that is no field",
       With(ReportFilter(), [](ReportFilter& f) { f.text = "CRASH"; }), {"{G4}"}},
      {"text decoded from the report",
       With(ReportFilter(), [](ReportFilter& f) { f.text = "door stuck"; }), {"{G2}"}},
      {"text in a name", With(ReportFilter(), [](ReportFilter& f) { f.text = "kai"; }), {"{G2}"}},
      {"short text, any case beyond ASCII",
       With(ReportFilter(), [](ReportFilter& f) { f.text = "\xC3\x9CL"; }), {"{G2}"}},
      {"from their first day", With(ReportFilter(), [&](ReportFilter& f) { f.from_day = first_day; }),
       everything},
      {"from the day after", With(ReportFilter(), [&](ReportFilter& f) {
         // Both day limits include their own day, as the case before this one shows, so the first
         // limit that finds nothing is the day after the last report.
         f.from_day = DayAfter(last_day);
       }),
       {}},
      {"to their last day", With(ReportFilter(), [&](ReportFilter& f) { f.to_day = last_day; }),
       everything},
      {"to the day before", With(ReportFilter(), [&](ReportFilter& f) {
         // The mirror case: the last limit that finds nothing is the day before the first report.
         f.to_day = DayBefore(first_day);
       }),
       {}},
      {"field, who and days",
       With(FieldFilter("vMap", "c1a0", Match::kHas),
            [&](ReportFilter& f) {
              // vMap has c1a0 passes {G1} to {G4}; "doe" leaves {G1} and {G3}, and the days take
              // nothing more away.
              f.who = "doe";
              f.from_day = first_day;
              f.to_day = last_day;
            }),
       {"{G3}", "{G1}"}},
      {"text and field", With(FieldFilter("vMap", "c1a0a"), [](ReportFilter& f) { f.text = "kai"; }),
       {"{G2}"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int64_t count = static_cast<int64_t>(c.newest_first.size());
    EXPECT_EQ(Guids(store->Range(c.filter, 0, 50, Order::kNewestFirst)), c.newest_first);
    EXPECT_EQ(Guids(store->Range(c.filter, 0, -1, Order::kOldestFirst)), Reversed(c.newest_first));
    EXPECT_EQ(store->Count(c.filter), count);

    // Pages of two, either order, put together: the same reports.
    std::vector<std::string> paged;
    // Goes one page past the end, which has to be empty: five matches are read at offsets 0, 2, 4
    // and 6, and no matches still cause one read at 0.
    for (int64_t offset = 0; offset < count + 2; offset += 2) {
      for (const std::string& guid : Guids(store->Range(c.filter, offset, 2, Order::kNewestFirst))) {
        paged.push_back(guid);
      }
    }
    EXPECT_EQ(paged, c.newest_first);

    // The days add up to the count, each day once, oldest first.
    const std::vector<ReportStore::Tally> days = store->CountPerDay(c.filter);
    int64_t total = 0;
    std::string previous;
    for (const ReportStore::Tally& day : days) {
      EXPECT_TRUE(IsDay(day.key)) << day.key;
      // Strictly greater, so a day listed twice fails as well as one out of order. The empty start
      // value sorts before any day, and days in this format sort as text by date.
      EXPECT_GT(day.key, previous);
      EXPECT_GT(day.count, 0);
      previous = day.key;
      total += day.count;
    }
    EXPECT_EQ(total, count);

    // The report page's numbers are the same.
    const ReportStore::Overview look =
        store->Look(c.filter, "vMap", 10, 0, 2, Order::kNewestFirst);
    // The number of all matches, not of the rows returned: Look was asked for two rows from offset
    // 0, so five matches give 5 here and two rows below.
    EXPECT_EQ(look.matching, count);
    EXPECT_EQ(Guids(look.rows),
              std::vector<std::string>(c.newest_first.begin(),
                                       c.newest_first.begin() + std::min<int64_t>(count, 2)));
    // ASSERT, because the loop below indexes both lists by the length of one.
    ASSERT_EQ(look.per_day.size(), days.size());
    for (size_t i = 0; i < days.size(); ++i) {
      EXPECT_EQ(look.per_day[i].key, days[i].key);
      EXPECT_EQ(look.per_day[i].count, days[i].count);
    }

    // An export's batches: oldest first, nothing twice, nothing left out.
    std::vector<std::string> exported;
    // The last sequence read is the cursor for the next batch, and 0 lies before the first report.
    // After has to leave out the cursor's own report; otherwise this loop would read the last one
    // for ever.
    for (int64_t after = 0;;) {
      const std::vector<StoredReport> batch = store->After(c.filter, after, 2);
      if (batch.empty()) break;
      for (const StoredReport& report : batch) exported.push_back(report.fields.guid);
      after = batch.back().sequence;
    }
    EXPECT_EQ(exported, Reversed(c.newest_first));

    // Stepping from report to report stays inside the filter.
    const std::vector<StoredReport> oldest_first = store->Range(c.filter, 0, -1, Order::kOldestFirst);
    for (size_t i = 0; i < oldest_first.size(); ++i) {
      // 0 stands for "no neighbour" at either end. For vMap is c1a0 the matches are reports 1 and
      // 4: later than 1 is 4, skipping 2 and 3, and earlier than 1 is 0.
      const int64_t later = i + 1 < oldest_first.size() ? oldest_first[i + 1].sequence : 0;
      const int64_t earlier = i > 0 ? oldest_first[i - 1].sequence : 0;
      EXPECT_EQ(store->Beside(c.filter, oldest_first[i].sequence, true), later);
      EXPECT_EQ(store->Beside(c.filter, oldest_first[i].sequence, false), earlier);
    }
  }
}

TEST_P(StoreConformanceTest, ValuesCountedPerReport) {
  const std::unique_ptr<ReportStore> store = Open();
  StoreFiveReports(*store);
  // c1a0 twice (G1, and G4 among its two maps), every other value once.
  int64_t others = -1;
  // Values are counted with their case: C1A0 is not added to c1a0. The limit of 1 keeps only the
  // top value, and the other three, c1a0a, C1A0 and c2a1, go into others, whose -1 has to be
  // overwritten.
  const std::vector<ReportStore::Tally> top = store->CountPerValue(ReportFilter(), "vMap", 1, &others);
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top[0].key, "c1a0");
  EXPECT_EQ(top[0].count, 2);
  EXPECT_EQ(others, 3);
  const std::vector<ReportStore::Tally> notes =
      store->CountPerValue(FieldFilter("vMap", "c1a0a"), "vNote", 10);
  // Only {G2} passes the filter, so the note of {G3} must not appear although it is in the store.
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].key, "door stuck");
  EXPECT_EQ(notes[0].count, 1);
}

// Compares the batches one by one and not just their joined content, so it also fixes where each
// batch ends.
TEST_P(StoreConformanceTest, ExportsOldestFirstInBatchesUpToAReport) {
  const std::unique_ptr<ReportStore> store = Open();
  std::vector<std::string> guids;
  for (int i = 1; i <= 7; ++i) {
    guids.push_back("{E" + std::to_string(i) + "}");
    // Odd reports get vN=1 and even ones vN=0, so a filter on vN leaves gaps in the sequence
    // numbers.
    store->Store({guids.back(), "Doe", "Jane", "j@x", "vN=" + std::to_string(i % 2)});
  }
  struct Case {
    const char* what;
    ReportFilter filter;
    int64_t batch, through;
    std::vector<std::vector<std::string>> batches;
  };
  // The bound is inclusive and -1 means none: up to report 5, the second batch ends with {E5}. The
  // batch size counts reports that pass the filter, so vN=1 in twos gives {E1} and {E3}, not just
  // what lies in the first two sequence numbers.
  const Case cases[] = {
      {"all, in threes", {}, 3, -1,
       {{"{E1}", "{E2}", "{E3}"}, {"{E4}", "{E5}", "{E6}"}, {"{E7}"}}},
      {"up to report 5", {}, 3, 5, {{"{E1}", "{E2}", "{E3}"}, {"{E4}", "{E5}"}}},
      {"a field, in twos", FieldFilter("vN", "1"), 2, -1,
       {{"{E1}", "{E3}"}, {"{E5}", "{E7}"}}},
      {"a field up to report 4", FieldFilter("vN", "0"), 5, 4, {{"{E2}", "{E4}"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::vector<std::string>> batches;
    for (int64_t after = 0;;) {
      const std::vector<StoredReport> batch = store->After(c.filter, after, c.batch, c.through);
      if (batch.empty()) break;
      batches.push_back(Guids(batch));
      after = batch.back().sequence;
    }
    EXPECT_EQ(batches, c.batches);
  }
}

TEST_P(StoreConformanceTest, KnownFieldsAndFieldNames) {
  const std::unique_ptr<ReportStore> store = Open();
  // A store without reports answers with an empty list.
  EXPECT_TRUE(store->KnownFields(10).empty());
  StoreFiveReports(*store);
  // The part "crashed" of {G4} has no '=' and so gives no field name, and the two vMap of that
  // report give one.
  EXPECT_EQ(store->KnownFields(10), (std::vector<std::string>{"vMap", "vNote", "vX", "vY", "vZ"}));
  EXPECT_EQ(store->KnownFields(2), (std::vector<std::string>{"vMap", "vNote"}));
  EXPECT_EQ(store->FieldNames(ReportFilter()),
            (std::vector<std::string>{"vMap", "vNote", "vX", "vY", "vZ"}));
  // The second argument bounds the reports read by sequence: up to report 1 there are only the
  // names in {G1}, and vNote first comes with report 2.
  EXPECT_EQ(store->FieldNames(ReportFilter(), 1),
            (std::vector<std::string>{"vMap", "vX", "vY", "vZ"}));
  // {G2} and {G3} are the reports with a vNote, so the names are theirs alone; vX, vY and vZ occur
  // only in {G1}.
  EXPECT_EQ(store->FieldNames(FieldFilter("vNote", "", Match::kHas)),
            (std::vector<std::string>{"vMap", "vNote"}));
  // Capped: the names most reports hold (vMap by four, vNote by two), then sorted.
  bool more = false;
  EXPECT_EQ(store->FieldNames(ReportFilter(), -1, 2, &more),
            (std::vector<std::string>{"vMap", "vNote"}));
  EXPECT_TRUE(more);
  // A cap equal to the number of names cuts nothing off, so more has to be false. It was left true
  // by the call before, which shows that the call sets it both ways.
  EXPECT_EQ(store->FieldNames(ReportFilter(), -1, 5, &more).size(), 5u);
  EXPECT_FALSE(more);
}

// Groups as the library starts by default: vType and vMap, 256 game units
// around a group's first report (vX, vY, vZ).
class GroupedReports {
 public:
  // Keeps only a reference: the store has to outlive this helper.
  explicit GroupedReports(ReportStore& store) : store_(store) {}
  // Returns the store's last sequence as that of the new report, which holds only while nothing
  // else stores at the same time. It uses EXPECT because ASSERT cannot be used in a function that
  // returns a value.
  int64_t Store(const std::string& guid, const std::string& email, const std::string& report) {
    EXPECT_EQ(store_.Store({guid, "Doe", "Jane", email, report}), StoreOutcome::kStored);
    return store_.LastSequence();
  }
  // The group that holds report `sequence`.
  GroupSummary GroupOf(int64_t sequence) {
    // Searches every group's reports for the sequence, through the interface alone. The limits of
    // 1000 are far above what these tests store; a report beyond them would be taken for one
    // without a group.
    for (const GroupSummary& group : store_.ListGroups(ReportFilter(), "", 0, 1000).rows) {
      for (const StoredReport& report : store_.GroupReports(group.id, 0, 1000)) {
        if (report.sequence == sequence) return group;
      }
    }
    // Fails the test but lets it run on with a default summary, so later mismatches may only
    // follow from this one.
    ADD_FAILURE() << "report " << sequence << " is in no group";
    return GroupSummary();
  }

 private:
  ReportStore& store_;
};

// The same idea as Guids, for tests that keep the sequence numbers Store returned.
std::vector<int64_t> Sequences(const std::vector<StoredReport>& reports) {
  std::vector<int64_t> sequences;
  for (const StoredReport& report : reports) sequences.push_back(report.sequence);
  return sequences;
}

// Stores six reports around one place and checks which of them share a group, then how that group
// is listed, summed up, paged and filtered. The result is four groups: R1, R2 and R6 together, and
// R3, R4 and R5 each alone.
TEST_P(StoreConformanceTest, ReportsFindTheirGroups) {
  const std::unique_ptr<ReportStore> store = Open();
  GroupedReports reports(*store);
  const int64_t r1 = reports.Store("{R1}", "a@x", "vType=crash&vMap=c1a0&vX=0&vY=0");
  const int64_t r2 = reports.Store("{R2}", "b@x", "vType=crash&vMap=c1a0&vX=100&vY=0&vZ=0");
  const int64_t r3 = reports.Store("{R3}", "a@x", "vType=crash&vMap=c1a0&vX=1000&vY=0");
  const int64_t r4 = reports.Store("{R4}", "a@x", "vType=door&vMap=c1a0&vX=0&vY=0");
  const int64_t r5 = reports.Store("{R5}", "a@x", "vType=crash&vMap=c1a0");
  // R6 lies 256 units from R1 but about 275 from R2 at (100, 0), so it joins only if the distance
  // is measured from the group's first report. Its fields come in another order, which must not
  // matter.
  const int64_t r6 = reports.Store("{R6}", "A@x", "vMap=c1a0&vType=crash&vY=256&vX=0");
  store->WaitForIndex();

  const GroupSummary near = reports.GroupOf(r1);
  struct Case {
    const char* what;
    int64_t report;
    bool same_as_first;
  };
  // Each report that stays out differs from R1 in one respect: R3 in distance, R4 in type, and R5
  // in having no coordinates, which is not the same as standing at 0, 0.
  const Case cases[] = {
      {"within the radius", r2, true},   {"beyond the radius", r3, false},
      {"another type", r4, false},       {"no place", r5, false},
      {"exactly at the radius", r6, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(reports.GroupOf(c.report).id == near.id, c.same_as_first);
  }

  const GroupListing listing = store->ListGroups(ReportFilter(), "", 0, 50);
  EXPECT_EQ(listing.groups, 4);
  ASSERT_EQ(listing.rows.size(), 4u);
  // Newest report first: the first group has R6, then R5, R4, R3.
  EXPECT_EQ(listing.rows[0].id, near.id);
  EXPECT_EQ(listing.rows[1].id, reports.GroupOf(r5).id);
  EXPECT_EQ(listing.rows[2].id, reports.GroupOf(r4).id);
  EXPECT_EQ(listing.rows[3].id, reports.GroupOf(r3).id);
  // The total stays 4 whatever page is asked for; only the rows are cut.
  EXPECT_EQ(store->ListGroups(ReportFilter(), "", 1, 2).groups, 4);
  EXPECT_EQ(store->ListGroups(ReportFilter(), "", 1, 2).rows.size(), 2u);

  GroupSummary group;
  ASSERT_TRUE(store->FindGroup(near.id, group));
  EXPECT_EQ(group.count, 3);
  EXPECT_EQ(group.state, "new");
  EXPECT_EQ(group.assignee, "");
  EXPECT_EQ(group.regression, 0);
  // vType comes first although R6, the newest report, sent vMap first: the order does not follow
  // the reports.
  ASSERT_EQ(group.fields.size(), 2u);
  EXPECT_EQ(group.fields[0].name, "vType");
  EXPECT_EQ(group.fields[0].value, "crash");
  EXPECT_EQ(group.fields[1].name, "vMap");
  EXPECT_EQ(group.fields[1].value, "c1a0");
  EXPECT_TRUE(group.has_place);
  // The place is that of the first report, not an average: R2 at x 100 and R6 at y 256 have not
  // moved it.
  EXPECT_EQ(group.place[0], 0);
  EXPECT_EQ(group.place[1], 0);
  EXPECT_EQ(group.testers, 3);  // e-mail addresses as received: "a@x", "b@x", "A@x"
  // The sample is the group's newest report, while first_at below belongs to its oldest.
  EXPECT_EQ(group.sample.sequence, r6);
  EXPECT_EQ(group.sample.fields.guid, "{R6}");
  EXPECT_EQ(group.first_at, store->All().front().received_at);
  EXPECT_EQ(Sequences(store->GroupReports(near.id, 0, 10)), (std::vector<int64_t>{r6, r2, r1}));
  EXPECT_EQ(Sequences(store->GroupReports(near.id, 1, 1)), (std::vector<int64_t>{r2}));
  // Reports that join a new group leave no event; the history starts with the first change.
  EXPECT_TRUE(store->GroupHistory(near.id).empty());
  EXPECT_FALSE(store->FindGroup(near.id + 1000, group));

  GroupSummary placeless;
  ASSERT_TRUE(store->FindGroup(reports.GroupOf(r5).id, placeless));
  EXPECT_FALSE(placeless.has_place);

  // Filtered: the groups of the reports that pass, each with how many do.
  const GroupListing at_x0 = store->ListGroups(FieldFilter("vX", "0"), "", 0, 50);
  // R1, R4 and R6 have vX=0. R2 does not, so the first group is listed with 2 matching reports
  // while its count stays 3.
  EXPECT_EQ(at_x0.groups, 2);
  ASSERT_EQ(at_x0.rows.size(), 2u);
  EXPECT_EQ(at_x0.rows[0].id, near.id);
  EXPECT_EQ(at_x0.rows[0].matching, 2);  // R1 and R6
  EXPECT_EQ(at_x0.rows[0].count, 3);
  EXPECT_EQ(at_x0.rows[1].id, reports.GroupOf(r4).id);
  EXPECT_EQ(at_x0.rows[1].matching, 1);
}

// Applies a list of changes to one group, then lets a new report reopen it, and checks the outcome
// and the history. The steps build on each other, so their order matters.
TEST_P(StoreConformanceTest, TriageChangesAndTheirHistory) {
  const std::unique_ptr<ReportStore> store = Open();
  GroupedReports reports(*store);
  const int64_t first = reports.Store("{T1}", "a@x", "vType=crash&vMap=c1a0");
  const int64_t group = reports.GroupOf(first).id;
  const std::vector<std::string> users = {"lead", "qa"};
  struct Case {
    TriageChange change;
    std::string error;  // "" when applied
  };
  // Run in this order on the same group; a refused change has to leave state, assignee and history
  // as they were. The long comment is one byte over the limit, and the blank one holds only white
  // space.
  const std::vector<Case> cases = {
      {{"state", "confirmed"}, ""},
      {{"state", "bogus"}, "no such state: bogus"},
      {{"assign", "lead"}, ""},
      {{"assign", "lead"}, ""},  // the same assignee again: nothing to record
      {{"assign", "stranger"}, "no such user: stranger"},
      {{"comment", " \r\n\t"}, "the comment is empty"},
      {{"comment", std::string(kMaxComment + 1, 'x')}, "the comment is longer than 4000 bytes"},
      {{"comment", "door stuck at 5 \xE2\x82\xAC"}, ""},
      {{"comment", "caf\xE9"}, ""},  // another charset: read as Windows-1252
      {{"delete", "x"}, "no such change: delete"},
      {{"state", "fixed"}, ""},
  };
  for (const Case& c : cases) {
    // Cut to 20 bytes so that the trace of the long comment does not fill the log.
    SCOPED_TRACE(c.change.action + " " + c.change.value.substr(0, 20));
    EXPECT_EQ(store->ApplyTriage(group, "lead", c.change, users), c.error);
  }
  // The user and the change are valid here, so the unknown group is the only reason to refuse.
  EXPECT_EQ(store->ApplyTriage(group + 1000, "lead", {"state", "fixed"}, users),
            "no group " + std::to_string(group + 1000));

  GroupSummary fixed;
  ASSERT_TRUE(store->FindGroup(group, fixed));
  EXPECT_EQ(fixed.state, "fixed");
  EXPECT_EQ(fixed.assignee, "lead");
  // The group is found under its present state only, not under the "new" it started with.
  EXPECT_EQ(store->ListGroups(ReportFilter(), "fixed", 0, 50).groups, 1);
  EXPECT_EQ(store->ListGroups(ReportFilter(), "new", 0, 50).groups, 0);

  // A new report of a fixed group reopens it as a regression.
  const int64_t again = reports.Store("{T2}", "b@x", "vType=crash&vMap=c1a0");
  GroupSummary reopened;
  ASSERT_TRUE(store->FindGroup(group, reopened));
  EXPECT_EQ(reopened.state, "new");
  // Holds the sequence of the report that reopened the group, which leads from the group straight
  // to that report.
  EXPECT_EQ(reopened.regression, again);
  EXPECT_EQ(reopened.count, 2);

  struct Event {
    std::string user, kind, value;
  };
  // Of the eleven changes five are refused and one repeats the assignee, which leaves five events.
  // The sixth comes from the store itself when {T2} arrives and so has no user. The action
  // "assign" is recorded as "assignee", and the comment sent with the byte E9 is kept as UTF-8.
  const std::vector<Event> expected = {
      {"lead", "state", "confirmed"},
      {"lead", "assignee", "lead"},
      {"lead", "comment", "door stuck at 5 \xE2\x82\xAC"},
      {"lead", "comment", "caf\xC3\xA9"},
      {"lead", "state", "fixed"},
      {"", "regression", std::to_string(again)},
  };
  const std::vector<GroupEvent> history = store->GroupHistory(group);
  ASSERT_EQ(history.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(history[i].user, expected[i].user);
    EXPECT_EQ(history[i].kind, expected[i].kind);
    EXPECT_EQ(history[i].value, expected[i].value);
    if (i > 0) {
      EXPECT_LE(history[i - 1].at, history[i].at);
    }
  }

  // Setting a state acknowledges the regression.
  EXPECT_EQ(store->ApplyTriage(group, "qa", {"state", "confirmed"}, users), "");
  ASSERT_TRUE(store->FindGroup(group, reopened));
  // 0 means that no regression is open; the event of it stays in the history.
  EXPECT_EQ(reopened.regression, 0);
  EXPECT_EQ(store->GroupHistory(group).back().user, "qa");
}

// Erases one scope per case from a fresh store of four reports, then checks that reports, fields,
// text, days and groups all agree on what is left. X1 and X3 share a group and a playtester, as do
// X2 and X4.
TEST_P(StoreConformanceTest, ErasesAScopeWithEverythingDerived) {
  struct Case {
    const char* what;
    // A function and not a value, because sequences, group ids and arrival times are known only
    // once the case's reports are stored.
    std::function<EraseScope(ReportStore&, const std::vector<StoredReport>&)> scope;
    std::vector<std::string> erased;
  };
  const auto group_of = [](ReportStore& store, const std::string& guid) {
    for (const GroupSummary& group : store.ListGroups(ReportFilter(), "", 0, 100).rows) {
      for (const StoredReport& report : store.GroupReports(group.id, 0, 100)) {
        if (report.fields.guid == guid) return group.id;
      }
    }
    // Typed int64_t so that both returns of the lambda have one type, which its deduced return
    // type requires.
    return int64_t{0};
  };
  // "Before" leaves out the moment itself: with the first report's own time as the limit nothing
  // is erased. The address is given in a third spelling that matches neither X1 nor X3 exactly. An
  // unknown report is an empty scope, not an error.
  const Case cases[] = {
      {"one report", [](ReportStore&, const auto& all) { return EraseScope::Report(all[1].sequence); },
       {"{X2}"}},
      {"no such report", [](ReportStore&, const auto&) { return EraseScope::Report(99); }, {}},
      {"a playtester, ASCII case ignored",
       [](ReportStore&, const auto&) { return EraseScope::Email("JANE@example.ORG"); },
       {"{X1}", "{X3}"}},
      {"a group",
       [&](ReportStore& store, const auto&) { return EraseScope::Group(group_of(store, "{X2}")); },
       {"{X2}", "{X4}"}},
      {"received before the first", 
       [](ReportStore&, const auto& all) { return EraseScope::ReceivedBefore(all[0].received_at); },
       {}},
      {"received before a later moment",
       [](ReportStore&, const auto&) { return EraseScope::ReceivedBefore("9999-12-31 00:00:00.000"); },
       {"{X1}", "{X2}", "{X3}", "{X4}"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::unique_ptr<ReportStore> store = Open();
    GroupedReports reports(*store);
    reports.Store("{X1}", "jane@example.org", "vType=crash&vMap=c1a0&vNote=one");
    reports.Store("{X2}", "kai@example.org", "vType=door&vMap=c1a0&vNote=two");
    reports.Store("{X3}", "Jane@Example.org", "vType=crash&vMap=c1a0&vNote=three");
    reports.Store("{X4}", "kai@example.org", "vType=door&vMap=c1a0&vNote=four");
    store->WaitForIndex();
    // Read before erasing: the checks below need the sequences and texts of reports that will be
    // gone by then.
    const std::vector<StoredReport> all = store->All();
    const EraseScope scope = c.scope(*store, all);
    const int64_t count = static_cast<int64_t>(c.erased.size());

    EXPECT_EQ(store->CountIn(scope), count);
    EXPECT_EQ(Guids(store->ReportsIn(scope, 0, 100)), c.erased);
    std::vector<std::string> batched;  // one by one, after the last read
    // Reads the scope one report at a time, continuing after the last sequence, and has to arrive
    // at the same list as the single read above.
    for (int64_t after = 0;;) {
      const std::vector<StoredReport> batch = store->ReportsIn(scope, after, 1);
      if (batch.empty()) break;
      batched.push_back(batch.front().fields.guid);
      after = batch.front().sequence;
    }
    EXPECT_EQ(batched, c.erased);

    EXPECT_EQ(store->Erase(scope), count);
    EXPECT_EQ(store->CountIn(scope), 0);
    EXPECT_EQ(store->Count(), 4 - count);
    const std::set<std::string> gone(c.erased.begin(), c.erased.end());
    // Counts the remaining crash reports from the texts read earlier, to compare with what the
    // field filter finds after the erasure. Only X1 and X3 contain the word.
    int64_t crash_left = 0;
    for (const StoredReport& report : all) {
      const bool erased = gone.count(report.fields.guid) > 0;
      EXPECT_EQ(store->Contains(report.fields.guid), !erased) << report.fields.guid;
      StoredReport found;
      EXPECT_EQ(store->Find(report.sequence, found), !erased);
      if (!erased && report.fields.report.find("crash") != std::string::npos) ++crash_left;
    }
    // The derived rows went with them: fields, text, days, groups.
    EXPECT_EQ(store->Count(FieldFilter("vType", "crash")), crash_left);
    ReportFilter text;
    text.text = "three";
    // Only X3 has "three" in its text, so the search finds it exactly when X3 was not erased.
    EXPECT_EQ(store->Count(text), gone.count("{X3}") ? 0 : 1);
    int64_t per_day = 0;
    for (const ReportStore::Tally& day : store->CountPerDay(ReportFilter())) per_day += day.count;
    EXPECT_EQ(per_day, 4 - count);
    int64_t in_groups = 0;
    const GroupListing groups = store->ListGroups(ReportFilter(), "", 0, 100);
    for (const GroupSummary& group : groups.rows) {
      // A group that lost all its reports has to disappear and not stay listed with a count of 0.
      EXPECT_GT(group.count, 0);
      in_groups += group.count;
    }
    EXPECT_EQ(in_groups, 4 - count);
    // An erased report's GUID may come again: it is stored anew.
    if (count > 0) {
      // Erasing must not leave the GUID marked as seen. The check for a count above 0 is needed
      // because front() on an empty list is undefined.
      EXPECT_EQ(store->Store({c.erased.front(), "Doe", "Jane", "j@x", "again"}),
                StoreOutcome::kStored);
    }
  }
}

// A report has a place only if both vX and vY are there and are numbers. {P3} has vX=abc and {P5}
// has no vX, so neither is listed; {P2} has no vZ and still is.
TEST_P(StoreConformanceTest, PlacesOfOneMap) {
  const std::unique_ptr<ReportStore> store = Open();
  for (const StoreQuery& report : std::vector<StoreQuery>{
           {"{P1}", "Doe", "Jane", "j@x", "vMap=c1a0&vX=1.5&vY=-2&vZ=3"},
           {"{P2}", "Roe", "Ann", "a@x", "vMap=c1a0&vX=4&vY=5"},
           {"{P3}", "Doe", "Jane", "j@x", "vMap=c1a0&vX=abc&vY=1"},
           {"{P4}", "Doe", "Jane", "j@x", "vMap=c2a1&vX=1&vY=1"},
           {"{P5}", "Doe", "Jane", "j@x", "vMap=c1a0&vY=1"},
           {"{P6}", "Doe", "Jane", "j@x", "vMap=c1a0&vX=1e2&vY=0.25&vZ=-7"},
       }) {
    store->Store(report);
  }
  store->WaitForIndex();
  struct Case {
    const char* what;
    ReportFilter filter;
    std::string map;
    std::vector<int64_t> sequences;
  };
  // The sequences follow the order of storing, {P1} as 1 to {P6} as 6, and the places have to come
  // oldest first. The last case shows that the filter applies on top of the map.
  const Case cases[] = {
      {"every report of the map with a place", {}, "c1a0", {1, 2, 6}},
      {"another map", {}, "c2a1", {4}},
      {"no such map", {}, "c3a0", {}},
      {"filtered", With(ReportFilter(), [](ReportFilter& f) { f.who = "roe"; }), "c1a0", {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int64_t> sequences;
    for (const ReportPlace& place : store->Places(c.filter, c.map)) {
      sequences.push_back(place.sequence);
    }
    EXPECT_EQ(sequences, c.sequences);
  }
  const std::vector<ReportPlace> places = store->Places(ReportFilter(), "c1a0");
  // ASSERT, because the lines below index three places.
  ASSERT_EQ(places.size(), 3u);
  // Exact comparison works here because 1.5 and 0.25 have exact binary values.
  EXPECT_EQ(places[0].x, 1.5);
  EXPECT_EQ(places[0].y, -2);
  EXPECT_TRUE(places[0].has_z);
  EXPECT_EQ(places[0].z, 3);
  // The missing height is reported by has_z, so that it can be told apart from a height of 0.
  EXPECT_FALSE(places[1].has_z);
  // 1e2 is read as a number with an exponent: 100, not 1.
  EXPECT_EQ(places[2].x, 100);
  EXPECT_EQ(places[2].y, 0.25);
  EXPECT_EQ(places[2].z, -7);
}

}  // namespace
}  // namespace reportlib::testing
