// Rows streamed into the lab database with COPY ... FROM STDIN, on the
// connection Qt's PostgreSQL driver holds: the way psql's \copy sends them, several
// times faster than inserting row by row. The rows go piece by piece as the
// caller makes them, so the server stores the first while the next are read.
// libpq is taken at run time from the driver's own copy, so programs that
// never reach a lab database do not load it at start; without it, callers
// insert as before.
#pragma once

#include <QSqlDatabase>
#include <QString>

#include <string_view>

struct pg_conn;

namespace pyralo {

struct TLibpq;

struct TCopyOutcome {
    bool Sent = false;
    QString SqlState; // the server's five-character code when it refused; empty otherwise
    QString Message;  // why it was not sent; empty when it was
};

// The SQLSTATE of a row whose key the table holds already.
inline constexpr char UniqueViolation[] = "23505";

// One COPY ... FROM STDIN in progress. In a transaction the caller holds, a
// refusal leaves it aborted: roll it back.
class TCopyIn {
public:
    // Runs statement; Started is false when the server refused it or COPY
    // cannot be used on this connection (End then says why).
    TCopyIn(QSqlDatabase& db, const QString& statement);
    // A COPY not ended is ended as failed, so the connection can go on.
    ~TCopyIn();
    TCopyIn(const TCopyIn&) = delete;
    TCopyIn& operator=(const TCopyIn&) = delete;

    bool Started() const { return FStarted; }
    // Hands data to libpq, which sends it as its buffer fills. False when the
    // connection failed, or when an answer of the server waits on the socket
    // (in a COPY a refusal, or a notice: ending early only makes the caller's
    // transaction shorter): stop sending, End says what it was.
    // libpq itself tells of a refusal only at the end, and when it has read
    // the answer into its own buffer on the way, this cannot see it either.
    bool Put(std::string_view data);
    // Ends the COPY and takes the server's answer: Sent when it took every row.
    TCopyOutcome End();

private:
    TCopyOutcome Finish(const char* failure);
    const TLibpq& FPq;
    pg_conn* FConnection = nullptr;
    bool FStarted = false;
    bool FEnded = false;
    TCopyOutcome FRefusal; // when it did not start
};

} // namespace pyralo
