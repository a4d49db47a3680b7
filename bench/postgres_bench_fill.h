// Filling a PostgreSQL database for the benchmarks at many reports: the
// same reports as filter_bench's SQLite file (60 days, 50 playtesters, 20
// maps, six fields a report), written by the server itself in a few
// statements, with the folded text, fields and places the PostgreSQL store
// writes beside each report (store/postgres/): every value here is ASCII and
// decodes only "%20", so lower() and replace() give what the store's own
// decoding and folding give.
#pragma once

#include <string>

#include "store/postgres/PgConnection.h"

namespace bench {

// The tables must exist (the store opened once) and be empty.
inline void FillPostgres(reportlib::PgConnection& db, long reports) {
  const std::string n = std::to_string(reports);
  db.Execute("SET synchronous_commit = off", "Fill");
  db.Execute(
      "INSERT INTO reports (guid, last_name, first_name, email, report, email_key, received_at,"
      " code_page, who, body)"
      " SELECT convert_to(guid, 'UTF8'), convert_to(last, 'UTF8'), convert_to(first, 'UTF8'),"
      "  convert_to(email, 'UTF8'), convert_to(report, 'UTF8'), convert_to(email, 'UTF8'),"
      "  received_at, 1252, who,"
      "  who || E'\\n' || lower(guid) || E'\\n' || lower(report) || E'\\n' ||"
      "  lower(replace(replace(report, '%20', ' '), '&', E'\\n'))"
      " FROM (SELECT i, guid, last, first, email, report, received_at,"
      "  lower(last || E'\\n' || first || E'\\n' || email || E'\\n' || first || ' ' || last) AS who"
      "  FROM (SELECT i,"
      "   '{' || lpad(upper(to_hex(i)), 8, '0') || '-0000-4000-8000-' ||"
      "    lpad(upper(to_hex(i)), 12, '0') || '}' AS guid,"
      "   'Tester' || (i % 50) AS last, 'Pat' || (i % 50) AS first,"
      "   'pat' || (i % 50) || '@studio.example' AS email,"
      "   'vMap=c' || (i % 20) || 'a0&vX=' || (i % 997) || '.5&vY=' || (i % 313) ||"
      "   '&vZ=-' || (i % 17) || '&vNote=' || CASE i % 5 WHEN 0 THEN 'door%20stuck'"
      "   WHEN 1 THEN 'fell%20through%20floor' WHEN 2 THEN 'texture%20missing'"
      "   WHEN 3 THEN 'AI%20idle' ELSE 'sound%20loops' END || '&vBuild=1.' || (i % 4) AS report,"
      "   to_char(timestamp '2026-01-01' + make_interval(secs => i::bigint * 5184 / " + n +
          " * 1000), 'YYYY-MM-DD HH24:MI:SS.MS') AS received_at"
      "  FROM generate_series(1, " + n + ") AS i) AS raw) AS made ORDER BY i",
      "Fill");
  db.Execute(
      "INSERT INTO report_fields (sequence, position, name, value, folded)"
      " SELECT sequence, n - 1, name, value, lower(value) FROM ("
      "  SELECT r.sequence, p.n, split_part(p.part, '=', 1) AS name,"
      "   replace(substr(p.part, strpos(p.part, '=') + 1), '%20', ' ') AS value"
      "  FROM reports r,"
      "   unnest(string_to_array(convert_from(r.report, 'UTF8'), '&')) WITH ORDINALITY AS p(part, n)) f",
      "Fill");
  db.Execute(
      "INSERT INTO report_places (sequence, map, x, y, z)"
      " SELECT sequence, max(value) FILTER (WHERE name = 'vMap'),"
      "  max(value) FILTER (WHERE name = 'vX')::double precision,"
      "  max(value) FILTER (WHERE name = 'vY')::double precision,"
      "  max(value) FILTER (WHERE name = 'vZ')::double precision"
      " FROM report_fields GROUP BY sequence",
      "Fill");
  db.Execute("ANALYZE", "Fill");
}

}  // namespace bench
