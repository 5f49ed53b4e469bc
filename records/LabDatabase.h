// The lab's shared records database (PostgreSQL), named by the administrator's
// [Records] Database: libpq key=value pairs ("host=db.lab dbname=records") or
// a service name from pg_service.conf. The password comes from libpq itself
// (~/.pgpass, the service file, peer authentication), never from here. A
// station's role needs INSERT and SELECT on events only.
#pragma once

#include "RecordEvent.h"
#include "SqlConnection.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>

#include <memory>
#include <vector>

namespace pyralo {

class TCopyIn;

// The libpq connection text for a [Records] Database value: a bare word is a
// service name; a connect time-out is added unless one is given.
QString LabConnectionOptions(const QString& database);

class TLabDatabase {
public:
    // Connects and checks the schema version; throws ERecordsError (the
    // message names the database without any password).
    explicit TLabDatabase(const QString& database);
    ~TLabDatabase();
    TLabDatabase(const TLabDatabase&) = delete;
    TLabDatabase& operator=(const TLabDatabase&) = delete;

    int SchemaVersion();

    // One transaction taking events by COPY as they come, as psql's \copy sends
    // rows: the server stores the first while the next are read. COPY refuses
    // the whole of it when one id is there already; then it is rolled back and
    // its events go again through InsertKeepingOnePerId.
    class TEventCopy {
    public:
        enum class TEnd { Committed, HeldAlready };
        ~TEventCopy();
        TEventCopy(const TEventCopy&) = delete;
        TEventCopy& operator=(const TEventCopy&) = delete;

        // Sends a checked row (CheckEventRowText). False once the server has
        // refused the COPY: send no more, Commit says why.
        bool Add(const TEventRowText& row);
        // What was handed over so far, in bytes of CSV.
        qint64 Bytes() const { return FBytes; }
        // Ends the COPY and commits. HeldAlready: refused for an id the server
        // holds, and rolled back. Throws ERecordsError for any other failure
        // (rolled back, or the connection lost).
        TEnd Commit();

    private:
        friend class TLabDatabase;
        TEventCopy(TLabDatabase& lab, std::unique_ptr<TCopyIn> copy);
        bool Flush();
        TLabDatabase& FLab;
        std::unique_ptr<TCopyIn> FCopy;
        QByteArray FPiece; // CSV not yet handed to libpq
        qint64 FBytes = 0;
        bool FRefused = false;
        bool FDone = false;
    };
    // Begins the transaction and its COPY; nullptr when COPY cannot be used on
    // this connection. Throws ERecordsError when the server refuses.
    std::unique_ptr<TEventCopy> StartCopy();

    // Adds the events in one transaction with one statement; ids the database
    // holds already are left as they are, so sending an event twice keeps it once.
    void InsertKeepingOnePerId(const std::vector<TEventRow>& rows);
    qint64 Count();

private:
    QSqlDatabase Db() const;
    ERecordsError SendFailed(const QString& why) const;
    QString FShownName;
    TSqlConnection FConnection;
};

} // namespace pyralo
