#include "store/postgres/PostgresReportStore.h"

#include <cstdlib>
#include <iostream>
#include <string>

#include "store/PlayHere.h"
#include "store/ReportFields.h"
#include "store/SearchText.h"
#include "store/postgres/PostgresSchema.h"
#include "text/CaseFolding.h"

namespace reportlib {
namespace {

// Reading connections at most: the pages, exports and verifications of
// one library at once; a studio's server allows about a hundred in all.
constexpr size_t kReaders = 8;

std::string NumberParam(int64_t value) { return std::to_string(value); }

// Texts as a PostgreSQL array literal: {"a","b"}, with '"' and '\' escaped.
std::string ArrayLiteral(const std::vector<std::string>& texts) {
  std::string literal = "{";
  for (const std::string& text : texts) {
    if (literal.size() > 1) literal += ',';
    literal += '"';
    for (char c : text) {
      if (c == '"' || c == '\\') literal += '\\';
      literal += c;
    }
    literal += '"';
  }
  return literal + "}";
}

// The report's place on a map, when its first map, x and y fields name one
// (x, y and z plain numbers), as "Play here" reads it.
bool PlaceOf(const std::vector<ReportField>& fields, const LaunchFields& names, std::string& map,
             std::string& x, std::string& y, PgParam& z) {
  const ReportField* found[4] = {nullptr, nullptr, nullptr, nullptr};
  const std::string* wanted[4] = {&names.map, &names.x, &names.y, &names.z};
  for (const ReportField& field : fields) {
    for (int i = 0; i < 4; ++i) {
      if (found[i] == nullptr && field.name == *wanted[i]) found[i] = &field;
    }
  }
  if (!found[0] || !found[1] || !found[2] || !IsPlainNumber(found[1]->value) ||
      !IsPlainNumber(found[2]->value)) {
    return false;
  }
  map = found[0]->value;
  x = found[1]->value;
  y = found[2]->value;
  if (found[3] && IsPlainNumber(found[3]->value)) z = found[3]->value;
  return true;
}

}  // namespace

std::string AsciiLower(std::string bytes) {
  for (char& c : bytes) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return bytes;
}

PostgresReportStore::PostgresReportStore(const std::string& uri, const StoreOptions& options)
    : uri_(uri),
      code_page_(IsKnownCodePage(options.code_page) ? options.code_page : kDefaultCodePage),
      group_rules_(options.groups),
      readers_(uri, kReaders, ReportStore::kDefaultSearchLimit) {
  CheckNoPassword(uri);
  writer_ = std::make_unique<PgConnection>(uri);
  CreateOrUpgradeSchema(*writer_);
}

PostgresReportStore::~PostgresReportStore() = default;

PgConnection& PostgresReportStore::Writer() {
  if (!writer_ || !writer_->IsOpen()) writer_ = std::make_unique<PgConnection>(uri_);
  return *writer_;
}

void PostgresReportStore::LostWriter(const ConnectionLost& lost) {
  std::cerr << "report_library: " << lost.what() << "; storing again on a new connection"
            << std::endl;
  writer_.reset();
}

StoreOutcome PostgresReportStore::Store(const StoreQuery& report, int code_page) {
  if (!IsKnownCodePage(code_page)) code_page = code_page_;
  const StoreQuery text = DecodedQuery(report, code_page);
  // Repeatable: a second run after a COMMIT whose answer was lost finds
  // the GUID stored and stores nothing.
  return Writing(true,
                 [&](PgConnection& writer) { return StoreOnce(writer, report, text, code_page); });
}

StoreOutcome PostgresReportStore::StoreOnce(PgConnection& writer, const StoreQuery& report,
                                            const StoreQuery& text, int code_page) {
  // A repeat costs no number from the sequence: most repeats are a gateway
  // asking again after a lost answer, and the numbers stay 1, 2, 3...
  if (writer.Run("SELECT 1 FROM reports WHERE guid = $1", {Bytea(report.guid)}, "Store").Rows()) {
    return StoreOutcome::kAlreadyStored;
  }
  return writer.InTransaction("Store", [&] {
    // Another library storing the same GUID at this moment: this insert
    // waits for its commit, then inserts nothing.
    const PgResult stored = writer.Run(
        "INSERT INTO reports (guid, last_name, first_name, email, report, email_key, code_page,"
        " who, body) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9) ON CONFLICT (guid) DO NOTHING"
        " RETURNING sequence",
        {Bytea(report.guid), Bytea(report.last_name), Bytea(report.first_name),
         Bytea(report.email), Bytea(report.report), Bytea(AsciiLower(report.email)),
         NumberParam(code_page), Folded(TesterText(text)), Folded(SearchText(text))},
        "Store");
    if (stored.Rows() == 0) return StoreOutcome::kAlreadyStored;
    const std::string sequence = stored.Text(0, 0);
    // Its group once it is surely new: a repeat makes no group.
    const int64_t group = GroupOf(writer, text);
    writer.Run("UPDATE reports SET group_id = $1 WHERE sequence = $2", {NumberParam(group), sequence},
               "Store");
    JoinGroup(writer, group, stored.Number(0, 0));
    const std::vector<ReportField> fields = ReportFieldsOf(text.report);
    if (!fields.empty()) {
      // Every field in one statement: a round trip a report, not one a field.
      std::vector<std::string> names, values, folded;
      for (const ReportField& field : fields) {
        names.push_back(field.name);
        values.push_back(field.value);
        folded.push_back(Folded(field.value));
      }
      writer.Run(
          "INSERT INTO report_fields (sequence, position, name, value, folded)"
          " SELECT $1, n - 1, name, value, folded"
          " FROM unnest($2::text[], $3::text[], $4::text[]) WITH ORDINALITY AS f(name, value, folded, n)",
          {sequence, ArrayLiteral(names), ArrayLiteral(values), ArrayLiteral(folded)}, "Store");
    }
    std::string map, x, y;
    PgParam z;
    if (PlaceOf(fields, group_rules_.place, map, x, y, z)) {
      writer.Run("INSERT INTO report_places (sequence, map, x, y, z) VALUES ($1, $2, $3, $4, $5)",
                 {sequence, map, x, y, z}, "Store");
    }
    return StoreOutcome::kStored;
  });
}

bool PostgresReportStore::Contains(const std::string& guid) {
  return readers_.Read([&](PgConnection& reader) {
    return reader.Run("SELECT 1 FROM reports WHERE guid = $1", {Bytea(guid)}, "Contains").Rows() >
           0;
  });
}

std::vector<StoredReport> PostgresReportStore::ReadReports(const PgResult& rows) const {
  std::vector<StoredReport> reports;
  reports.reserve(rows.Rows());
  for (int i = 0; i < rows.Rows(); ++i) {
    StoredReport report;
    report.sequence = rows.Number(i, 0);
    report.received_at = rows.Text(i, 1);
    report.fields = StoreQuery{rows.Bytes(i, 2), rows.Bytes(i, 3), rows.Bytes(i, 4),
                               rows.Bytes(i, 5), rows.Bytes(i, 6)};
    report.code_page = static_cast<int>(rows.Number(i, 7));
    reports.push_back(std::move(report));
  }
  return reports;
}

std::vector<ReportStore::Tally> PostgresReportStore::ReadTallies(const PgResult& rows) const {
  std::vector<Tally> tallies;
  for (int i = 0; i < rows.Rows(); ++i) tallies.push_back({rows.Text(i, 0), rows.Number(i, 1)});
  return tallies;
}

}  // namespace reportlib
