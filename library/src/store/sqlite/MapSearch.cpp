// SqliteReportStore's read of the places on one map (ReportStore.h).
#include <sqlite3.h>

#include "store/sqlite/SqliteReportStore.h"
#include "store/sqlite/SqliteStatement.h"

namespace reportlib {

std::vector<ReportPlace> SqliteReportStore::Places(const ReportFilter& filter,
                                                   const std::string& map) {
  std::vector<std::string> texts;
  const std::string passing = filter.IsEmpty() ? std::string() : PassingSequences(filter, texts);
  // Texts the filter left in the list take the first parameter numbers, so the map's number is the
  // list's new size: after two filter texts it is ?3, with no filter ?1.
  texts.push_back(map);
  // The map's rows of the places' index alone; a filter narrows them by
  // report number.
  std::string sql = "SELECT sequence, x, y, z FROM report_places WHERE map = ?" +
                    std::to_string(texts.size());
  if (!passing.empty()) sql += " AND sequence IN (" + passing + ")";
  sql += " ORDER BY sequence";
  const ReadConnections::Lease reader = readers_.Take();
  sqlite3* db = reader.db();
  // Declared after the lease, so it is destroyed before the connection goes back.
  Statement statement = Prepare(db, sql.c_str(), "Places");
  for (size_t i = 0; i < texts.size(); ++i) {
    Bind(db, statement.get(), static_cast<int>(i) + 1, texts[i]);
  }
  std::vector<ReportPlace> places;
  int step;
  while ((step = sqlite3_step(statement.get())) == SQLITE_ROW) {
    ReportPlace place;
    place.sequence = sqlite3_column_int64(statement.get(), 0);
    place.x = sqlite3_column_double(statement.get(), 1);
    place.y = sqlite3_column_double(statement.get(), 2);
    // A NULL z reads as 0.0 below, so has_z tells it from a real 0.
    place.has_z = sqlite3_column_type(statement.get(), 3) != SQLITE_NULL;
    place.z = sqlite3_column_double(statement.get(), 3);
    places.push_back(place);
  }
  // A statement stopped by the time limit ends the loop too; its partial list must not pass for a
  // whole one.
  if (step != SQLITE_DONE) FailSql(db, "Places");
  return places;
}

}  // namespace reportlib
