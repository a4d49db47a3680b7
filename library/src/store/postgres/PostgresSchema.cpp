#include "store/postgres/PostgresSchema.h"

#include <iostream>
#include <string>
#include <vector>

#include "core/Exception.h"
#include "store/postgres/PgConnection.h"

namespace reportlib {
namespace {

// Every text column compares byte by byte ("C"), as SQLite does, whatever
// the database's own collation: listings sort the same in both stores. What
// a gateway sent is kept byte for byte (bytea): it need not be UTF-8.
const std::vector<const char*> kVersion1 = {
    "CREATE TABLE reports ("
    " sequence bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
    " guid bytea NOT NULL UNIQUE,"
    " last_name bytea NOT NULL, first_name bytea NOT NULL, email bytea NOT NULL,"
    " report bytea NOT NULL,"
    // The address with ASCII letters in lower case: an erasure by address
    // ignores ASCII case only, as the SQLite store's.
    " email_key bytea NOT NULL,"
    " received_at text COLLATE \"C\" NOT NULL DEFAULT"
    "  to_char(clock_timestamp() AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS.MS'),"
    " day text COLLATE \"C\" GENERATED ALWAYS AS (substr(received_at, 1, 10)) STORED,"
    " code_page integer NOT NULL,"
    // The playtester's names and address, and the whole decoded text,
    // folded to lower case: what "who" and "text" look in.
    " who text COLLATE \"C\" NOT NULL, body text COLLATE \"C\" NOT NULL,"
    " group_id bigint)",
    "CREATE INDEX reports_by_day ON reports (day, sequence)",
    "CREATE INDEX reports_by_group ON reports (group_id, sequence)",
    "CREATE INDEX reports_by_email ON reports (email_key)",
    "CREATE TABLE report_fields ("
    " sequence bigint NOT NULL REFERENCES reports ON DELETE CASCADE,"
    " position integer NOT NULL, name text COLLATE \"C\" NOT NULL,"
    " value text COLLATE \"C\" NOT NULL, folded text COLLATE \"C\" NOT NULL,"
    " PRIMARY KEY (sequence, position))",
    "CREATE INDEX report_fields_by_value ON report_fields (name, value, sequence)",
    "CREATE TABLE report_places ("
    " sequence bigint PRIMARY KEY REFERENCES reports ON DELETE CASCADE,"
    " map text COLLATE \"C\" NOT NULL, x double precision NOT NULL,"
    " y double precision NOT NULL, z double precision)",
    "CREATE INDEX report_places_by_map ON report_places (map, sequence)",
    // Groups (ReportGroups.h): their counts, times and playtesters are read
    // from their reports (reports_by_group), so nothing needs keeping in step.
    "CREATE TABLE report_groups ("
    " id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, key text COLLATE \"C\" NOT NULL,"
    " x double precision, y double precision, z double precision,"
    " state text NOT NULL DEFAULT 'new', assignee text COLLATE \"C\" NOT NULL DEFAULT '',"
    " regression bigint NOT NULL DEFAULT 0)",
    "CREATE INDEX report_groups_by_key ON report_groups (key, x)",
    "CREATE TABLE group_fields (group_id bigint NOT NULL REFERENCES report_groups,"
    " position integer NOT NULL, name text COLLATE \"C\" NOT NULL,"
    " value text COLLATE \"C\" NOT NULL, PRIMARY KEY (group_id, position))",
    "CREATE TABLE group_events ("
    " id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
    " group_id bigint NOT NULL REFERENCES report_groups, at text NOT NULL,"
    " author text COLLATE \"C\" NOT NULL, kind text NOT NULL, value text COLLATE \"C\" NOT NULL)",
    "CREATE INDEX group_events_by_group ON group_events (group_id, id)",
};

// Trigram indexes: "contains" and text anywhere in a few index reads.
const std::vector<const char*> kVersion2 = {
    "CREATE INDEX reports_body_trigrams ON reports USING gin (body gin_trgm_ops)",
    "CREATE INDEX reports_who_trigrams ON reports USING gin (who gin_trgm_ops)",
    "CREATE INDEX report_fields_trigrams ON report_fields USING gin (folded gin_trgm_ops)",
};

// The value chart reads one field of each of the newest matches: from this
// index alone. And the reports of each day, for the counts and days of a
// page filtered by days alone, kept by triggers in the transaction that
// adds or erases reports, whichever library (of whichever version) does it.
// A store adds its one to one of 16 rows of its day picked at random, so
// that libraries storing at once seldom wait for each other's row.
const std::vector<const char*> kVersion3 = {
    "CREATE INDEX report_fields_by_name ON report_fields (name, sequence) INCLUDE (value)",
    "CREATE TABLE day_counts (day text COLLATE \"C\" NOT NULL, shard integer NOT NULL,"
    " n bigint NOT NULL, PRIMARY KEY (day, shard))",
    "CREATE FUNCTION count_added_days() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
    " INSERT INTO day_counts (day, shard, n)"
    "  SELECT day, floor(random() * 16)::integer, count(*) FROM added GROUP BY day"
    "  ON CONFLICT (day, shard) DO UPDATE SET n = day_counts.n + excluded.n;"
    " RETURN NULL; END $$",
    "CREATE FUNCTION count_erased_days() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
    " INSERT INTO day_counts (day, shard, n) SELECT day, 0, -count(*) FROM erased GROUP BY day"
    "  ON CONFLICT (day, shard) DO UPDATE SET n = day_counts.n + excluded.n;"
    " RETURN NULL; END $$",
    "CREATE TRIGGER reports_count_added AFTER INSERT ON reports REFERENCING NEW TABLE AS added"
    " FOR EACH STATEMENT EXECUTE FUNCTION count_added_days()",
    "CREATE TRIGGER reports_count_erased AFTER DELETE ON reports REFERENCING OLD TABLE AS erased"
    " FOR EACH STATEMENT EXECUTE FUNCTION count_erased_days()",
    "INSERT INTO day_counts (day, shard, n) SELECT day, 0, count(*) FROM reports GROUP BY day",
};

long SchemaVersion(PgConnection& connection) {
  const PgResult found = connection.Run(
      "SELECT value FROM library_state WHERE name = 'schema_version'", {}, "Schema");
  return found.Rows() ? static_cast<long>(found.Number(0, 0)) : 0;
}

void RunAll(PgConnection& connection, const std::vector<const char*>& statements) {
  for (const char* sql : statements) connection.Execute(sql, "Schema");
}

}  // namespace

void CreateOrUpgradeSchema(PgConnection& connection) {
  connection.InTransaction("Schema", [&] {
    // One library upgrades; another starting at once waits here, then finds it done.
    connection.Execute("SELECT pg_advisory_xact_lock(7262837261)", "Schema");
    connection.Execute(
        "CREATE TABLE IF NOT EXISTS library_state (name text PRIMARY KEY, value bigint NOT NULL)",
        "Schema");
    const long version = SchemaVersion(connection);
    if (version > kPostgresSchemaVersion) {
      throw Exception("(PostgresReportStore) the database's tables are version " +
                      std::to_string(version) + ", newer than this library's " +
                      std::to_string(kPostgresSchemaVersion) + ": run a newer library");
    }
    if (version < 1) RunAll(connection, kVersion1);
    if (version < 2) {
      // pg_trgm ships with PostgreSQL and is a trusted extension: a database
      // owner may create it. Without it searches read every report.
      connection.Execute("SAVEPOINT trigrams", "Schema");
      try {
        connection.Execute("CREATE EXTENSION IF NOT EXISTS pg_trgm", "Schema");
        RunAll(connection, kVersion2);
      } catch (const Exception& error) {
        connection.Execute("ROLLBACK TO SAVEPOINT trigrams", "Schema");
        std::cerr << "report_library: no trigram indexes (" << error.what()
                  << "): text searches read every report" << std::endl;
      }
    }
    if (version < 3) RunAll(connection, kVersion3);
    connection.Run(
        "INSERT INTO library_state (name, value) VALUES ('schema_version', $1)"
        " ON CONFLICT (name) DO UPDATE SET value = excluded.value",
        {std::to_string(kPostgresSchemaVersion)}, "Schema");
  });
}

}  // namespace reportlib
