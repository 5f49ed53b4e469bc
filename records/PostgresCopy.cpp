#include "PostgresCopy.h"

#include <QLibrary>
#include <QSqlDriver>
#include <QVariant>

#include <libpq-fe.h>

#include <cstring>

namespace pyralo {

namespace {

// The few libpq calls COPY needs, each of the type libpq-fe.h declares.
struct TLibpq {
    decltype(&PQexec) Exec = nullptr;
    decltype(&PQresultStatus) ResultStatus = nullptr;
    decltype(&PQresultErrorField) ResultErrorField = nullptr;
    decltype(&PQerrorMessage) ErrorMessage = nullptr;
    decltype(&PQputCopyData) PutCopyData = nullptr;
    decltype(&PQputCopyEnd) PutCopyEnd = nullptr;
    decltype(&PQgetResult) GetResult = nullptr;
    decltype(&PQclear) Clear = nullptr;
    bool Found() const {
        return Exec && ResultStatus && ResultErrorField && ErrorMessage && PutCopyData &&
               PutCopyEnd && GetResult && Clear;
    }
};

// libpq 5, as Qt's driver loaded it (the same library, so the same PGconn).
const TLibpq& libpq() {
    static const TLibpq pq = [] {
        TLibpq found;
        QLibrary library(QStringLiteral("pq"), 5);
        if (!library.load())
            return found;
        const auto take = [&](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
                library.resolve(name));
        };
        take(found.Exec, "PQexec");
        take(found.ResultStatus, "PQresultStatus");
        take(found.ResultErrorField, "PQresultErrorField");
        take(found.ErrorMessage, "PQerrorMessage");
        take(found.PutCopyData, "PQputCopyData");
        take(found.PutCopyEnd, "PQputCopyEnd");
        take(found.GetResult, "PQgetResult");
        take(found.Clear, "PQclear");
        return found;
    }();
    return pq;
}

PGconn* connectionOf(QSqlDatabase& db) {
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    // Qt 6 names the type by libpq's struct (pg_conn*), Qt 5 by its typedef.
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0))
        return nullptr;
    return *static_cast<PGconn* const*>(handle.constData());
}

// Its code and message, then freed.
TCopyOutcome refused(const TLibpq& pq, PGresult* result, PGconn* conn) {
    TCopyOutcome o;
    if (result) {
        o.SqlState = QString::fromLatin1(pq.ResultErrorField(result, PG_DIAG_SQLSTATE));
        o.Message = QString::fromUtf8(pq.ResultErrorField(result, PG_DIAG_MESSAGE_PRIMARY));
        pq.Clear(result);
    }
    if (o.Message.isEmpty())
        o.Message = QString::fromUtf8(pq.ErrorMessage(conn)).trimmed();
    return o;
}

} // namespace

void AppendCsvRow(QByteArray& csv, const QStringList& fields) {
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i)
            csv += ',';
        if (fields[i].isNull())
            continue;
        csv += '"';
        csv += fields[i].toUtf8().replace('"', "\"\"");
        csv += '"';
    }
    csv += '\n';
}

TCopyOutcome CopyCsv(QSqlDatabase& db, const QString& statement, const QByteArray& csv) {
    const TLibpq& pq = libpq();
    PGconn* conn = connectionOf(db);
    if (!pq.Found() || !conn)
        return {false, QString(), QStringLiteral("COPY is not available on this connection.")};
    PGresult* started = pq.Exec(conn, statement.toUtf8().constData());
    if (pq.ResultStatus(started) != PGRES_COPY_IN)
        return refused(pq, started, conn);
    pq.Clear(started);
    // In pieces: libpq copies each into its buffer before sending.
    constexpr qsizetype Piece = 1 << 20;
    bool sent = true;
    for (qsizetype at = 0; sent && at < csv.size(); at += Piece)
        sent =
            pq.PutCopyData(conn, csv.constData() + at, int(std::min(Piece, csv.size() - at))) == 1;
    sent = pq.PutCopyEnd(conn, sent ? nullptr : "the station stopped sending") == 1 && sent;
    // Every result is taken, so the connection is ready for Qt's next statement.
    TCopyOutcome outcome{true, QString(), QString()};
    while (PGresult* result = pq.GetResult(conn)) {
        if (pq.ResultStatus(result) != PGRES_COMMAND_OK) {
            outcome = refused(pq, result, conn);
            continue;
        }
        pq.Clear(result);
    }
    if (!sent && outcome.Sent)
        outcome = {false, QString(), QString::fromUtf8(pq.ErrorMessage(conn)).trimmed()};
    return outcome;
}

} // namespace pyralo
