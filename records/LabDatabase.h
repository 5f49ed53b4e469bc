// The lab's shared records database (PostgreSQL), named by the administrator's
// [Records] Database: libpq key=value pairs ("host=db.lab dbname=records") or
// a service name from pg_service.conf. The password comes from libpq itself
// (~/.pgpass, the service file, peer authentication), never from here. A
// station's role needs INSERT and SELECT on events only.
#pragma once

#include "RecordEvent.h"
#include "SqlConnection.h"

#include <QSqlDatabase>
#include <QString>

#include <vector>

namespace pyralo {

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
    // Adds the events (rows as the local records hold them, checked) in one
    // transaction; ids the database holds already are left as they are, so
    // sending an event twice keeps it once. A batch new to the server goes as
    // one COPY.
    void Insert(const std::vector<TEventRow>& rows);
    qint64 Count();

private:
    QSqlDatabase Db() const;
    void InsertKeepingOnePerId(const std::vector<TEventRow>& rows);
    QString FShownName;
    TSqlConnection FConnection;
};

} // namespace pyralo
