// Rows streamed into the lab database with COPY ... FROM STDIN, on the
// connection Qt's PostgreSQL driver holds: the way psql's \copy sends them, several
// times faster than inserting row by row. libpq is taken at run time from the
// driver's own copy, so programs that never reach a lab database do not load
// it at start; without it, callers insert as before.
#pragma once

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <vector>

namespace pyralo {

struct TCopyOutcome {
    bool Sent = false;
    QString SqlState; // the server's five-character code when it refused; empty otherwise
    QString Message;  // why it was not sent; empty when it was
};

// The SQLSTATE of a row whose key the table holds already.
inline constexpr char UniqueViolation[] = "23505";

// Rows as CSV for COPY: every field quoted (a quote doubled), a null QString as
// NULL (an empty field without quotes), one row per line.
void AppendCsvRow(QByteArray& csv, const QStringList& fields);

// Runs statement (a COPY ... FROM STDIN WITH (FORMAT csv)) and sends csv. In a
// transaction the caller holds, a refusal leaves it aborted: roll it back.
// Sent is false with an empty SqlState when COPY cannot be used here.
TCopyOutcome CopyCsv(QSqlDatabase& db, const QString& statement, const QByteArray& csv);

} // namespace pyralo
