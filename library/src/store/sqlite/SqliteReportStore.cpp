/*
 * Stores received reports in one SQLite file and, along with each, its playtester, its index
 * entries and its group. Opening creates or upgrades the tables, drops indexes built by other
 * rules and then works through the reports that still lack a tester or a group, either at once or
 * on a background thread. NULL in `tester` or `group_id` is the work list itself, so work cut
 * short resumes at the next opening. Writes share one connection under `mutex_`, each batch or
 * stored report in a transaction of its own, while `GroupSequences` reads through a separate
 * leased connection.
 */
#include "store/sqlite/SqliteReportStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <iostream>

#include "LogLine.h"
#include "core/Exception.h"
#include "store/ReportFields.h"
#include "store/sqlite/GroupTables.h"
#include "store/sqlite/ReportIndex.h"
#include "store/sqlite/SqliteStatement.h"

namespace reportlib {
namespace {

// Raised whenever the rules that fill the field table, the text index or the
// playtesters change: a file indexed by other rules is indexed anew.
constexpr int64_t kIndexVersion = 5;

// Older reports indexed in one transaction, so that a report arriving
// meanwhile waits for one batch at most.
constexpr int64_t kIndexBatch = 2000;
// A backlog this small is indexed before the store is used at all.
constexpr int64_t kIndexAtOpening = 5000;

// The fields a report arrived with, from columns 1 to 5 of a row that
// selects guid, last_name, first_name, email and report in that order.
StoreQuery ReceivedFields(sqlite3_stmt* row) {
  return StoreQuery{ColumnText(row, 1), ColumnText(row, 2), ColumnText(row, 3), ColumnText(row, 4),
                    ColumnText(row, 5)};
}

// The code page of column 6 of such a row; a report stored before the
// library kept one was read with the library's own.
int RowCodePage(sqlite3_stmt* row, int library_code_page) {
  // SQLite would convert NULL to 0 here, so the type is asked for before the number is.
  return sqlite3_column_type(row, 6) == SQLITE_NULL ? library_code_page
                                                    : sqlite3_column_int(row, 6);
}

}  // namespace

// Members are initialised in the order the class declares them, so `places_` has to stay declared
// ahead of `group_rules_`, whose initialiser moves `groups` away. An unknown code page gives way
// to the default here, which lets the other methods fall back on `code_page_` unchecked.
SqliteReportStore::SqliteReportStore(const std::string& path, int code_page, GroupRules groups)
    : code_page_(IsKnownCodePage(code_page) ? code_page : kDefaultCodePage),
      places_(groups.place),
      readers_(path, kDefaultSearchLimit),
      group_rules_(std::move(groups)) {
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    // SQLite hands back a connection even when opening fails, unless it had no memory for one. The
    // message belongs to that connection, so it is copied before the close; closing a null one
    // does nothing.
    const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    throw Exception("(ReportStore::ReportStore) cannot open " + path + ": " + message);
  }
  try {
    // Set before the first statement, so that a lock held by another connection is waited for up
    // to 5 seconds, in the set-up below as well.
    sqlite3_busy_timeout(db_, 5000);
    // WAL with FULL syncs the log on every commit: a committed report outlives a kill -9.
    Execute("PRAGMA journal_mode=WAL");
    Execute("PRAGMA synchronous=FULL");
    // SQLite's own cache is 2 MB; the indexes of a million reports want
    // more to count and fill without going back to the file for every page.
    Execute("PRAGMA cache_size=-65536");
    CreateTables();
    const int64_t backlog = PrepareIndexes();
    grouper_ = std::make_unique<GroupWriter>(db_, group_rules_);
    {
      // Reports without a group are counted apart from the index backlog, because a file can have
      // all its reports indexed and still none of them grouped.
      Statement ungrouped =
          Prepare(db_, "SELECT COUNT(*) FROM reports WHERE group_id IS NULL", "ReportStore");
      if (sqlite3_step(ungrouped.get()) != SQLITE_ROW) FailSql(db_, "ReportStore");
      group_total_ = sqlite3_column_int64(ungrouped.get(), 0);
      ungrouped_left_ = group_total_ > 0;
    }
    // Either backlog alone sends both jobs to the thread: 6000 reports to index and 10 to group go
    // there, while 5000 of each are still done here, before the constructor returns.
    if (backlog > kIndexAtOpening || group_total_ > kIndexAtOpening) {
      if (backlog > 0) {
        Log("indexing " + std::to_string(backlog) +
            " reports stored under older rules; searches find only those indexed until it ends");
      }
      if (group_total_ > 0) {
        Log("grouping " + std::to_string(group_total_.load()) +
            " reports stored before groups, oldest first; the groups show only those grouped"
            " until it ends");
      }
      // Grouping starts after indexing has ended, even if indexing stopped on an error. The thread
      // is the last thing started in this block, so the handler below never closes `db_` under a
      // running thread.
      indexer_ = std::thread([this] {
        IndexInBackground();
        GroupInBackground();
      });
    } else {
      while (IndexOlderBatch(kIndexBatch)) {
      }
      // Needed even when nothing awaits a group beyond the first call: 4500 reports take batches
      // of 2000, 2000 and 500, and the fourth, empty one is what clears `ungrouped_left_`.
      while (GroupOlderBatch(kIndexBatch)) {
      }
    }
  } catch (...) {
    // The destructor does not run for a constructor that throws, so the connection is closed here.
    // The writers built on `db_` go first, since SQLite refuses to close a connection that still
    // has prepared statements.
    index_.reset();
    grouper_.reset();
    sqlite3_close(db_);
    throw;
  }
}

SqliteReportStore::~SqliteReportStore() {
  // The background loops look at this flag between batches, so the join waits for the batch in
  // hand to commit or roll back. Only then may the writers and the connection that the thread uses
  // be released.
  stopping_ = true;
  if (indexer_.joinable()) indexer_.join();
  index_.reset();
  grouper_.reset();
  // The storing connection closes last: it folds the write-ahead log back
  // into the file, which a reading connection may not.
  readers_.CloseAll();
  sqlite3_close(db_);
}

void SqliteReportStore::Execute(const char* sql) { ExecuteSql(db_, sql, "Execute"); }

void SqliteReportStore::CreateTables() {
  // AUTOINCREMENT keeps a sequence number from being given out again after its report is deleted.
  // An existing table is left as it is by this statement, which is why newer columns are added one
  // by one below.
  Execute(
      "CREATE TABLE IF NOT EXISTS reports ("
      " sequence INTEGER PRIMARY KEY AUTOINCREMENT,"
      " guid TEXT NOT NULL UNIQUE,"
      " last_name TEXT NOT NULL, first_name TEXT NOT NULL, email TEXT NOT NULL,"
      " report TEXT NOT NULL,"
      " received_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f', 'now')),"
      " code_page INTEGER, tester INTEGER)");
  // Files from before the code page was kept: their reports have none (NULL)
  // until indexed, and are read with the store's own meanwhile.
  if (!HasColumn(db_, "reports", "code_page")) {
    Execute("ALTER TABLE reports ADD COLUMN code_page INTEGER");
  }
  // An added column is NULL in every existing row, and a NULL tester means not indexed yet, so
  // this alone queues all reports of an older file for indexing.
  if (!HasColumn(db_, "reports", "tester"))
    Execute("ALTER TABLE reports ADD COLUMN tester INTEGER");
  // A day's reports are a range of this index; so are the charts' days.
  Execute("CREATE INDEX IF NOT EXISTS reports_by_time ON reports (received_at)");
  // Has to follow the ALTER above, as the column may not exist before it. It also serves the
  // searches for reports whose tester is NULL.
  Execute("CREATE INDEX IF NOT EXISTS reports_by_tester ON reports (tester)");
  CreateGroupTables(db_);
  Execute(
      "CREATE TABLE IF NOT EXISTS library_state (name TEXT PRIMARY KEY, value INTEGER NOT NULL)");
  Execute("CREATE TABLE IF NOT EXISTS library_texts (name TEXT PRIMARY KEY, value TEXT NOT NULL)");
  // One transaction: indexes from before the count tables are counted
  // whole or not at all.
  Execute("BEGIN IMMEDIATE");
  try {
    CreateIndexTables(db_);
    Execute("COMMIT");
  } catch (...) {
    // Called directly with its result ignored, so that a rollback that fails does not take the
    // place of the exception being passed on.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

// Returns `fallback` when no value was ever written under that name.
int64_t SqliteReportStore::StateValue(const char* name, int64_t fallback) {
  Statement read = Prepare(db_, "SELECT value FROM library_state WHERE name = ?", "StateValue");
  Bind(db_, read.get(), 1, name);
  return sqlite3_step(read.get()) == SQLITE_ROW ? sqlite3_column_int64(read.get(), 0) : fallback;
}

void SqliteReportStore::SetStateValue(const char* name, int64_t value) {
  Statement write = Prepare(db_, "INSERT OR REPLACE INTO library_state (name, value) VALUES (?, ?)",
                            "SetStateValue");
  Bind(db_, write.get(), 1, name);
  BindNumber(db_, write.get(), 2, value);
  if (sqlite3_step(write.get()) != SQLITE_DONE) FailSql(db_, "SetStateValue");
}

// Decides whether the existing indexes can be kept and returns how many reports still have to be
// indexed. Nothing is indexed here: stale reports are only marked by clearing their tester, and
// `IndexOlderBatch` does the rest.
int64_t SqliteReportStore::PrepareIndexes() {
  Execute("BEGIN IMMEDIATE");
  try {
    // The four field names joined by commas are kept in the file, so a change to any one of them
    // makes the strings differ and forces a rebuild, although `kIndexVersion` is the same.
    const std::string place_fields =
        places_.map + "," + places_.x + "," + places_.y + "," + places_.z;
    bool same_places = false;
    {
      // Finished before any table is dropped: a statement still reading holds a lock.
      Statement read_fields = Prepare(
          db_, "SELECT value FROM library_texts WHERE name = 'place_fields'", "PrepareIndexes");
      same_places = sqlite3_step(read_fields.get()) == SQLITE_ROW &&
                    ColumnText(read_fields.get(), 0) == place_fields;
    }
    // A new file has no version and reads as 0, which differs from `kIndexVersion`, so it takes
    // this path too, with no reports to clear.
    if (StateValue("index_version", 0) != kIndexVersion || !same_places) {
      // Built by other rules (or never): every report is indexed anew, and
      // the playtesters' searchable text is decoded again.
      DropIndexTables(db_);
      CreateIndexTables(db_);
      // Clearing the tester puts the report back on the work list. Its `code_page` stays, so it
      // will be decoded again just as before.
      Execute("UPDATE reports SET tester = NULL WHERE tester IS NOT NULL");
      Execute("DELETE FROM testers");
      Execute("DELETE FROM library_state WHERE name = 'fields_through'");
      // Commits together with the cleared testers. After a crash before the commit the old version
      // still stands and the rebuild starts over; after it, the next opening finds the version
      // current and goes on with the reports still NULL.
      SetStateValue("index_version", kIndexVersion);
      Statement write_fields = Prepare(
          db_, "INSERT OR REPLACE INTO library_texts (name, value) VALUES ('place_fields', ?)",
          "PrepareIndexes");
      Bind(db_, write_fields.get(), 1, place_fields);
      if (sqlite3_step(write_fields.get()) != SQLITE_DONE) FailSql(db_, "PrepareIndexes");
    }
    // A report without its playtester is not indexed yet: stored before
    // the indexes, or by an older copy of the library.
    Statement left =
        Prepare(db_, "SELECT COUNT(*) FROM reports WHERE tester IS NULL", "PrepareIndexes");
    if (sqlite3_step(left.get()) != SQLITE_ROW) FailSql(db_, "PrepareIndexes");
    index_total_ = sqlite3_column_int64(left.get(), 0);
    Execute("COMMIT");
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  return index_total_;
}

// Indexes up to `batch` reports, oldest first, and returns false once it finds none, which ends
// the callers' loops. The lock and the transaction last for one batch, so `Store` can get in
// between two of them.
bool SqliteReportStore::IndexOlderBatch(int64_t batch) {
  std::lock_guard<std::mutex> lock(mutex_);
  Execute("BEGIN IMMEDIATE");
  try {
    Statement older = Prepare(db_,
                              "SELECT sequence, guid, last_name, first_name, email, report,"
                              " code_page, substr(received_at, 1, 10) FROM reports"
                              " WHERE tester IS NULL ORDER BY sequence LIMIT ?",
                              "IndexOlderReports");
    BindNumber(db_, older.get(), 1, batch);
    Statement mark = Prepare(db_, "UPDATE reports SET code_page = ?, tester = ? WHERE sequence = ?",
                             "IndexOlderReports");
    int64_t count = 0;
    int step;
    while ((step = sqlite3_step(older.get())) == SQLITE_ROW) {
      const int64_t sequence = sqlite3_column_int64(older.get(), 0);
      const StoreQuery received = ReceivedFields(older.get());
      const int code_page = RowCodePage(older.get(), code_page_);
      const StoreQuery text = DecodedQuery(received, code_page);
      const int64_t tester = TesterOf(received, text, code_page);
      // A statement that has been stepped takes no new values until it is reset. On the first pass
      // the reset does nothing.
      sqlite3_reset(mark.get());
      // Writes back the code page actually used. A report that had none is thereby fixed to it,
      // and opening the store later with another code page no longer changes how it is read.
      BindNumber(db_, mark.get(), 1, code_page);
      BindNumber(db_, mark.get(), 2, tester);
      BindNumber(db_, mark.get(), 3, sequence);
      if (sqlite3_step(mark.get()) != SQLITE_DONE) FailSql(db_, "IndexOlderReports");
      IndexReport(sequence, tester, text, ColumnText(older.get(), 7));
      ++count;
    }
    if (step != SQLITE_DONE) FailSql(db_, "IndexOlderReports");
    Execute("COMMIT");
    // Counted after the commit, so progress never includes reports that were rolled back.
    index_done_ += count;
    return count > 0;
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

void SqliteReportStore::IndexInBackground() {
  const auto started = std::chrono::steady_clock::now();
  auto logged = started;
  try {
    while (!stopping_ && IndexOlderBatch(kIndexBatch)) {
      const auto now = std::chrono::steady_clock::now();
      if (now - logged >= std::chrono::seconds(10)) {
        logged = now;
        Log("indexed " + std::to_string(index_done_.load()) + " of " +
            std::to_string(index_total_) + " older reports");
      }
    }
  } catch (const std::exception& error) {
    // An exception leaving a thread's function would end the whole process, so it is logged
    // instead. The reports not reached keep their NULL tester and are taken up at the next
    // opening.
    Log(std::string("indexing stopped: ") + error.what());
    return;
  }
  if (stopping_) return;
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
  if (index_total_ > 0) {
    Log("indexed all " + std::to_string(index_done_.load()) + " older reports in " +
        std::to_string(seconds.count()) + " s");
  }
  // The total becomes the number really indexed: had 6000 been counted at opening and 5990 found,
  // progress would otherwise never be complete. Holding the lock keeps a thread in `WaitForIndex`
  // from missing the signal between its check and its sleep.
  std::lock_guard<std::mutex> lock(mutex_);
  index_total_ = index_done_.load();
  index_finished_.notify_all();
}

// Works like `IndexOlderBatch`, but on reports without a group. Those stored while it is under way
// have higher sequence numbers, so they are reached after the older ones.
bool SqliteReportStore::GroupOlderBatch(int64_t batch) {
  std::lock_guard<std::mutex> lock(mutex_);
  Execute("BEGIN IMMEDIATE");
  try {
    Statement older = Prepare(db_,
                              "SELECT sequence, guid, last_name, first_name, email, report,"
                              " code_page FROM reports WHERE group_id IS NULL"
                              " ORDER BY sequence LIMIT ?",
                              "GroupOlderReports");
    BindNumber(db_, older.get(), 1, batch);
    Statement mark =
        Prepare(db_, "UPDATE reports SET group_id = ? WHERE sequence = ?", "GroupOlderReports");
    int64_t count = 0;
    int step;
    while ((step = sqlite3_step(older.get())) == SQLITE_ROW) {
      const StoreQuery received = ReceivedFields(older.get());
      const int code_page = RowCodePage(older.get(), code_page_);
      const int64_t group = grouper_->GroupOf(DecodedQuery(received, code_page));
      sqlite3_reset(mark.get());
      BindNumber(db_, mark.get(), 1, group);
      BindNumber(db_, mark.get(), 2, sqlite3_column_int64(older.get(), 0));
      if (sqlite3_step(mark.get()) != SQLITE_DONE) FailSql(db_, "GroupOlderReports");
      ++count;
    }
    if (step != SQLITE_DONE) FailSql(db_, "GroupOlderReports");
    Execute("COMMIT");
    group_done_ += count;
    // Only an empty batch ends the grouping. The flag is cleared while `mutex_` is still held, so
    // no report can be stored without a group between the search that found none and this line;
    // from here on `StoreLocked` assigns groups itself.
    if (count == 0) {
      ungrouped_left_ = false;
      index_finished_.notify_all();
    }
    return count > 0;
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

void SqliteReportStore::GroupInBackground() {
  // With nothing to group the method ends without logging. Otherwise the last call to
  // `GroupOlderBatch` wakes the waiting threads, so no signal is needed at the end here.
  if (stopping_ || !ungrouped_left_) return;
  const auto started = std::chrono::steady_clock::now();
  auto logged = started;
  try {
    while (!stopping_ && GroupOlderBatch(kIndexBatch)) {
      const auto now = std::chrono::steady_clock::now();
      if (now - logged >= std::chrono::seconds(10)) {
        logged = now;
        Log("grouped " + std::to_string(group_done_.load()) + " of " +
            std::to_string(group_total_.load()) + " older reports");
      }
    }
  } catch (const std::exception& error) {
    Log(std::string("grouping stopped: ") + error.what());
    return;
  }
  if (stopping_) return;
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
  Log("grouped all " + std::to_string(group_done_.load()) + " older reports in " +
      std::to_string(seconds.count()) + " s");
}

IndexProgress SqliteReportStore::GroupingProgress() {
  IndexProgress progress;
  progress.complete = !ungrouped_left_;
  progress.done = group_done_;
  // Reports arriving during the grouping are grouped by it as well but were not in the count: with
  // 6000 at opening and 3 arriving, 6003 are done in the end, and the total is raised to match.
  progress.total = std::max<int64_t>(group_total_, group_done_);
  return progress;
}

// Runs `change` as one transaction on the storing connection; an exception from it undoes
// everything it did. As `mutex_` is held and not recursive, `change` must not call `Store`,
// `Contains` or another method that locks it, nor begin a transaction of its own.
void SqliteReportStore::Change(const std::function<void(sqlite3*)>& change) {
  std::lock_guard<std::mutex> lock(mutex_);
  Execute("BEGIN IMMEDIATE");
  try {
    change(db_);
    Execute("COMMIT");
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

// Does not take `mutex_`, so a batch under way does not hold it up; in WAL mode such a reader sees
// what was committed before its query began.
std::vector<int64_t> SqliteReportStore::GroupSequences(int64_t group) {
  const ReadConnections::Lease reader = readers_.Take();
  Statement statement = Prepare(
      reader.db(),
      (std::string("SELECT sequence FROM reports WHERE ") + kReportsOfGroup + " ORDER BY sequence")
          .c_str(),
      "GroupSequences");
  BindNumber(reader.db(), statement.get(), 1, group);
  std::vector<int64_t> sequences;
  int step;
  while ((step = sqlite3_step(statement.get())) == SQLITE_ROW) {
    sequences.push_back(sqlite3_column_int64(statement.get(), 0));
  }
  // An error part way through is raised, not passed off as a shorter list.
  if (step != SQLITE_DONE) FailSql(reader.db(), "GroupSequences");
  return sequences;
}

// With no backlog both numbers are 0 and the index counts as complete from the start.
IndexProgress SqliteReportStore::Progress() {
  IndexProgress progress;
  progress.done = index_done_;
  progress.total = index_total_;
  progress.complete = progress.done >= progress.total;
  return progress;
}

void SqliteReportStore::WaitForIndex() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Waiting releases the lock, so the batches can go on. The signal given when indexing ends may
  // come while grouping still has work, hence both conditions are checked on each wake-up.
  index_finished_.wait(lock, [this] { return index_done_ >= index_total_ && !ungrouped_left_; });
}

// Finds the playtester or adds one. The match is on the fields as received plus the code page, not
// on the decoded text, so the same bytes under code pages 1251 and 1252 make two testers. Both
// callers hold `mutex_` and an immediate transaction, so nobody can add the same tester between
// the search and the insert.
int64_t SqliteReportStore::TesterOf(const StoreQuery& received, const StoreQuery& text,
                                    int code_page) {
  Statement find = Prepare(db_,
                           "SELECT id FROM testers WHERE last_name = ? AND first_name = ?"
                           " AND email = ? AND code_page = ?",
                           "TesterOf");
  Bind(db_, find.get(), 1, received.last_name);
  Bind(db_, find.get(), 2, received.first_name);
  Bind(db_, find.get(), 3, received.email);
  BindNumber(db_, find.get(), 4, code_page);
  if (sqlite3_step(find.get()) == SQLITE_ROW) return sqlite3_column_int64(find.get(), 0);
  Statement add = Prepare(db_,
                          "INSERT INTO testers (last_name, first_name, email, code_page, who)"
                          " VALUES (?, ?, ?, ?, ?)",
                          "TesterOf");
  Bind(db_, add.get(), 1, received.last_name);
  Bind(db_, add.get(), 2, received.first_name);
  Bind(db_, add.get(), 3, received.email);
  BindNumber(db_, add.get(), 4, code_page);
  Bind(db_, add.get(), 5, TesterText(text));
  if (sqlite3_step(add.get()) != SQLITE_DONE) FailSql(db_, "TesterOf");
  // Has to be read before anything else is inserted through `db_`, which would replace it.
  return sqlite3_last_insert_rowid(db_);
}

void SqliteReportStore::IndexReport(int64_t sequence, int64_t tester, const StoreQuery& text,
                                    const std::string& day) {
  // Created at first use, which comes after `PrepareIndexes` has dropped and rebuilt the tables it
  // writes to.
  if (!index_) index_ = std::make_unique<IndexWriter>(db_, places_);
  index_->Add(sequence, tester, text, day);
}

StoreOutcome SqliteReportStore::Store(const StoreQuery& report, int code_page) {
  if (!IsKnownCodePage(code_page)) code_page = code_page_;
  std::lock_guard<std::mutex> lock(mutex_);
  // The report and its indexes are one commit: a report is never found
  // without its fields, nor fields without their report.
  Execute("BEGIN IMMEDIATE");
  try {
    const StoreOutcome outcome = StoreLocked(report, code_page);
    Execute("COMMIT");
    return outcome;
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

// Expects `mutex_` held and a write transaction open, as `Store` provides, so the check for a
// known guid still holds at the insert. A second report with a known guid changes nothing, even if
// its other fields differ.
StoreOutcome SqliteReportStore::StoreLocked(const StoreQuery& report, int code_page) {
  Statement known = Prepare(db_, "SELECT 1 FROM reports WHERE guid = ?", "Store");
  Bind(db_, known.get(), 1, report.guid);
  if (sqlite3_step(known.get()) == SQLITE_ROW) return StoreOutcome::kAlreadyStored;
  const StoreQuery text = DecodedQuery(report, code_page);
  // The database sets `received_at` itself, in UTC. RETURNING hands back its first ten characters,
  // the year, month and day, so the index gets the very day that is in the row.
  Statement statement = Prepare(db_,
                                "INSERT INTO reports (guid, last_name, first_name, email,"
                                " report, code_page, tester, group_id)"
                                " VALUES (?, ?, ?, ?, ?, ?, ?, ?)"
                                " RETURNING sequence, substr(received_at, 1, 10)",
                                "Store");
  Bind(db_, statement.get(), 1, report.guid);
  Bind(db_, statement.get(), 2, report.last_name);
  Bind(db_, statement.get(), 3, report.first_name);
  Bind(db_, statement.get(), 4, report.email);
  Bind(db_, statement.get(), 5, report.report);
  BindNumber(db_, statement.get(), 6, code_page);
  const int64_t tester = TesterOf(report, text, code_page);
  BindNumber(db_, statement.get(), 7, tester);
  // While older reports are being grouped this one waits its turn (NULL).
  if (!ungrouped_left_) BindNumber(db_, statement.get(), 8, grouper_->GroupOf(text));
  if (sqlite3_step(statement.get()) != SQLITE_ROW) FailSql(db_, "Store");
  const int64_t sequence = sqlite3_column_int64(statement.get(), 0);
  const std::string day = ColumnText(statement.get(), 1);
  // The returned values are copied out first, since they are valid only until the next step. This
  // second step runs the insert to its end.
  if (sqlite3_step(statement.get()) != SQLITE_DONE) FailSql(db_, "Store");
  IndexReport(sequence, tester, text, day);
  return StoreOutcome::kStored;
}

bool SqliteReportStore::Contains(const std::string& guid) {
  std::lock_guard<std::mutex> lock(mutex_);
  Statement statement = Prepare(db_, "SELECT 1 FROM reports WHERE guid = ?", "Contains");
  Bind(db_, statement.get(), 1, guid);
  const int step = sqlite3_step(statement.get());
  // A failed lookup raises an error, so false means that the guid really was not found.
  if (step != SQLITE_ROW && step != SQLITE_DONE) FailSql(db_, "Contains");
  return step == SQLITE_ROW;
}

}  // namespace reportlib
