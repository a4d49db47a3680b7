// The PostgreSQL store's tables, created and upgraded step by step: the
// version reached is kept in library_state ("schema_version"), and each
// step runs once, in a transaction, under an advisory lock.
#pragma once

namespace reportlib {

class PgConnection;

// The version a database has after CreateOrUpgrade.
constexpr long kPostgresSchemaVersion = 3;

// Brings the database to kPostgresSchemaVersion; throws when it is newer
// (written by a newer library, which this one cannot read safely).
void CreateOrUpgradeSchema(PgConnection& connection);

}  // namespace reportlib
