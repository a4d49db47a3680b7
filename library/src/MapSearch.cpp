// ReportStore's read of the places on one map (ReportStore.h).
#include <sqlite3.h>

#include <cstdlib>

#include "PlayHere.h"
#include "ReportStore.h"
#include "SqliteStatement.h"

namespace reportlib {
namespace {

bool ReadCoordinate(const std::string& text, double& value) {
  if (!IsPlainNumber(text)) return false;
  value = std::strtod(text.c_str(), nullptr);
  return true;
}

}  // namespace

std::vector<ReportPlace> ReportStore::Places(const ReportFilter& filter,
                                             const std::string& map_field, const std::string& map,
                                             const std::string& x_field,
                                             const std::string& y_field,
                                             const std::string& z_field) {
  std::vector<std::string> texts;
  const std::string passing = filter.IsEmpty() ? std::string() : PassingSequences(filter, texts);
  const auto parameter = [&texts](const std::string& text) {
    texts.push_back(text);
    return "?" + std::to_string(texts.size());
  };
  // The map's reports from the field index, then the three fields of each
  // through the table's key (sequence first): the map's reports only, never
  // every report's place.
  std::string sql =
      "SELECT f.sequence, g.name, g.value FROM report_fields f CROSS JOIN report_fields g"
      " ON g.sequence = f.sequence AND +g.name IN (" +
      parameter(x_field) + ", " + parameter(y_field) + ", " + parameter(z_field) +
      ") WHERE f.name = " + parameter(map_field) + " AND f.value = " + parameter(map);
  if (!passing.empty()) sql += " AND f.sequence IN (" + passing + ")";
  sql += " ORDER BY f.sequence";
  const ReadConnections::Lease reader = readers_.Take();
  sqlite3* db = reader.db();
  Statement statement = Prepare(db, sql.c_str(), "Places");
  for (size_t i = 0; i < texts.size(); ++i) {
    Bind(db, statement.get(), static_cast<int>(i) + 1, texts[i]);
  }
  std::vector<ReportPlace> places;
  ReportPlace place;
  bool has_x = false, has_y = false;
  bool seen_x = false, seen_y = false, seen_z = false;
  const auto finish = [&]() {
    if (place.sequence != 0 && has_x && has_y) places.push_back(place);
  };
  int step;
  while ((step = sqlite3_step(statement.get())) == SQLITE_ROW) {
    const int64_t sequence = sqlite3_column_int64(statement.get(), 0);
    if (sequence != place.sequence) {
      finish();
      place = ReportPlace();
      place.sequence = sequence;
      has_x = has_y = seen_x = seen_y = seen_z = false;
    }
    const std::string name = ColumnText(statement.get(), 1);
    const std::string value = ColumnText(statement.get(), 2);
    // The first field of a name counts, as for "Play here".
    if (name == x_field && !seen_x) {
      seen_x = true;
      has_x = ReadCoordinate(value, place.x);
    } else if (name == y_field && !seen_y) {
      seen_y = true;
      has_y = ReadCoordinate(value, place.y);
    } else if (name == z_field && !seen_z) {
      seen_z = true;
      place.has_z = ReadCoordinate(value, place.z);
    }
  }
  if (step != SQLITE_DONE) FailSql(db, "Places");
  finish();
  return places;
}

}  // namespace reportlib
