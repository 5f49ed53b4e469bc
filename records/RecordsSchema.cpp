/*
 * Finds the numbered SQL files built into the program, splits them into statements and compares
 * their count with the version a database reports. For SQLite, MigrateSQLite runs the files still
 * lacking inside one transaction; for PostgreSQL, CheckServerSchema only compares and changes
 * nothing. Failures reach the caller as ERecordsError.
 */
#include "RecordsSchema.h"
#include "RecordEvent.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

namespace pyralo {

namespace {

// The leading colon makes these Qt resource paths, read from the program itself and not from disk.
QString engineFolder(TRecordsEngine engine) {
    return engine == TRecordsEngine::SQLite ? QStringLiteral(":/pyralo/records/sql/sqlite")
                                            : QStringLiteral(":/pyralo/records/sql/postgresql");
}

// The migration files in version order; file n holds version n.
QStringList migrationFiles(TRecordsEngine engine) {
    QDir dir(engineFolder(engine));
    // Sorting by name equals sorting by number because of the four padded digits: 0002 comes
    // before 0010. The number is not parsed; the place in the list is the version, so the files
    // must run from 0001 without a gap.
    const QStringList names =
        dir.entryList({QStringLiteral("[0-9][0-9][0-9][0-9]_*.sql")}, QDir::Files, QDir::Name);
    QStringList files;
    for (const QString& n : names)
        files.append(dir.filePath(n));
    return files;
}

QString sqlError(const QString& what, const QSqlError& error) {
    return QStringLiteral("%1: %2").arg(what, error.text());
}

void exec(QSqlDatabase& db, const QString& statement) {
    QSqlQuery q(db);
    if (!q.exec(statement))
        throw ERecordsError(
            sqlError(QStringLiteral("The records schema could not be made"), q.lastError()));
}

} // namespace

QStringList SplitStatements(const QString& text) {
    QStringList statements;
    QString current;
    for (QString line : text.split(QLatin1Char('\n'))) {
        // Cuts at the first -- wherever it stands, even inside a quoted string, so a migration
        // must not hold one there. Cutting before the semicolon test lets "x INT); -- note" still
        // end its statement.
        const qsizetype comment = line.indexOf(QLatin1String("--"));
        if (comment >= 0)
            line.truncate(comment);
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        if (!current.isEmpty())
            current += QLatin1Char('\n');
        current += line;
        // A semicolon in the middle of a line does not split: "a; b;" stays one statement.
        if (line.endsWith(QLatin1Char(';'))) {
            current.chop(1);
            statements.append(current);
            current.clear();
        }
    }
    // A last statement without its semicolon is kept too.
    if (!current.trimmed().isEmpty())
        statements.append(current);
    return statements;
}

int KnownSchemaVersion(TRecordsEngine engine) {
    return static_cast<int>(migrationFiles(engine).size());
}

QStringList MigrationStatements(TRecordsEngine engine, int version) {
    const QStringList files = migrationFiles(engine);
    // Versions count from 1 and the list from 0, hence version - 1 below; a version outside the
    // list gives no statements.
    if (version < 1 || version > files.size())
        return {};
    QFile f(files[version - 1]);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return SplitStatements(QString::fromUtf8(f.readAll()));
}

int AppliedSchemaVersion(QSqlDatabase& db) {
    QSqlQuery q(db);
    // A missing table is a new database; any other error is reported.
    if (!db.tables().contains(QStringLiteral("schema_version")))
        return 0;
    // MAX over an empty table is NULL, which COALESCE turns into version 0.
    if (!q.exec(QStringLiteral("SELECT COALESCE(MAX(version), 0) FROM schema_version")) ||
        !q.next())
        throw ERecordsError(sqlError(QStringLiteral("The records schema version could not be read"),
                                     q.lastError()));
    return q.value(0).toInt();
}

void MigrateSQLite(QSqlDatabase& db) {
    const int known = KnownSchemaVersion(TRecordsEngine::SQLite);
    // IMMEDIATE takes the write lock at once: the version read below stays true
    // until the commit.
    exec(db, QStringLiteral("BEGIN IMMEDIATE"));
    // From here on a transaction is open, so whatever throws must pass through the rollback. BEGIN
    // stays outside: when it fails there is nothing to undo.
    try {
        const int applied = AppliedSchemaVersion(db);
        if (applied > known)
            throw ERecordsError(
                QStringLiteral("The station records in %1 have schema version %2; this program "
                               "knows versions up to %3. Nothing was written to them.")
                    .arg(db.databaseName())
                    .arg(applied)
                    .arg(known));
        // With 1 applied and 3 known, this runs files 2 and 3; with both equal it runs none and
        // the commit ends an unchanged transaction.
        for (int v = applied + 1; v <= known; ++v)
            for (const QString& statement : MigrationStatements(TRecordsEngine::SQLite, v))
                exec(db, statement);
        exec(db, QStringLiteral("COMMIT"));
    } catch (...) {
        // The result is ignored so that the caller gets the first error, not one from the
        // rollback.
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

void CheckServerSchema(QSqlDatabase& db) {
    const int known = KnownSchemaVersion(TRecordsEngine::PostgreSQL);
    const int applied = AppliedSchemaVersion(db);
    if (applied > known)
        throw ERecordsError(
            QStringLiteral("The lab's records database has schema version %1; this program knows "
                           "versions up to %2. Nothing is pushed to it; update the program.")
                .arg(applied)
                .arg(known));
    // A database without the schema reports 0 and ends up here as well.
    if (applied < known)
        throw ERecordsError(
            QStringLiteral("The lab's records database has schema version %1; this program needs "
                           "version %2. Its administrator applies records/sql/postgresql.")
                .arg(applied)
                .arg(known));
}

} // namespace pyralo
