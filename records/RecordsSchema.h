// The versioned schema of the station records, for both engines. The files
// live in records/sql/<engine>/NNNN_name.sql (built into the program); each
// ends by adding its number to schema_version. A database whose version is
// newer than the newest file here is refused: this program would not know what
// its rows mean.
#pragma once

#include <QSqlDatabase>
#include <QStringList>

namespace pyralo {

enum class TRecordsEngine { SQLite, PostgreSQL };

// The newest version this program knows for the engine.
int KnownSchemaVersion(TRecordsEngine engine);
// The statements of migration `version` (1-based), comments left out.
QStringList MigrationStatements(TRecordsEngine engine, int version);
// Splits a migration file: a statement ends with a semicolon at the end of a line.
QStringList SplitStatements(const QString& text);

// The highest version applied; 0 for a database without the schema.
int AppliedSchemaVersion(QSqlDatabase& db);

// Brings a local SQLite file to the newest version in one transaction, taken
// before reading the version so two processes opening a new file at once do
// not both create it. Throws ERecordsError, also for a newer database.
void MigrateSQLite(QSqlDatabase& db);

// Throws ERecordsError unless the database holds exactly a version this
// program can write to (applied by the lab's administrator, not by a station).
void CheckServerSchema(QSqlDatabase& db);

} // namespace pyralo
