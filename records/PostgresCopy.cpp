#include "PostgresCopy.h"

#include <QLibrary>
#include <QSqlDriver>
#include <QVariant>

#include <libpq-fe.h>

#include <poll.h>

namespace pyralo {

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
    decltype(&PQsocket) Socket = nullptr;
    bool Found() const {
        return Exec && ResultStatus && ResultErrorField && ErrorMessage && PutCopyData &&
               PutCopyEnd && GetResult && Clear && Socket;
    }
};

namespace {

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
        take(found.Socket, "PQsocket");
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

TCopyIn::TCopyIn(QSqlDatabase& db, const QString& statement)
    : FPq(libpq()), FConnection(connectionOf(db)) {
    if (!FPq.Found() || !FConnection) {
        FConnection = nullptr;
        FRefusal = {false, QString(), QStringLiteral("COPY is not available on this connection.")};
        return;
    }
    PGresult* started = FPq.Exec(FConnection, statement.toUtf8().constData());
    if (FPq.ResultStatus(started) != PGRES_COPY_IN) {
        FRefusal = refused(FPq, started, FConnection);
        return;
    }
    FPq.Clear(started);
    FStarted = true;
}

TCopyIn::~TCopyIn() {
    if (FStarted && !FEnded)
        Finish("the station stopped sending");
}

bool TCopyIn::Put(std::string_view data) {
    if (!FStarted || FEnded)
        return false;
    if (FPq.PutCopyData(FConnection, data.data(), int(data.size())) != 1)
        return false;
    // The server says nothing during a COPY unless it refuses it (a row it
    // holds already, say): then the rest would only be thrown away. Looked
    // for without waiting, once per piece.
    pollfd socket{FPq.Socket(FConnection), POLLIN, 0};
    return ::poll(&socket, 1, 0) == 0;
}

TCopyOutcome TCopyIn::End() {
    if (!FStarted)
        return FRefusal;
    return Finish(nullptr);
}

TCopyOutcome TCopyIn::Finish(const char* failure) {
    FEnded = true;
    const bool ended = FPq.PutCopyEnd(FConnection, failure) == 1;
    // Every result is taken, so the connection is ready for Qt's next statement.
    TCopyOutcome outcome{true, QString(), QString()};
    while (PGresult* result = FPq.GetResult(FConnection)) {
        if (FPq.ResultStatus(result) != PGRES_COMMAND_OK) {
            outcome = refused(FPq, result, FConnection);
            continue;
        }
        FPq.Clear(result);
    }
    if ((!ended || failure) && outcome.Sent)
        outcome = {false, QString(), QString::fromUtf8(FPq.ErrorMessage(FConnection)).trimmed()};
    return outcome;
}

} // namespace pyralo
