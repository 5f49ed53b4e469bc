// One Qt SQL connection owned by one object. Qt keeps its connections in a
// process-wide table by name: each owner takes a name of its own, so the window,
// the pusher's thread and a script's records never share one, and the
// connection is closed and taken out of that table when its owner goes, also
// when the owner's constructor throws half way.
#pragma once

#include <QSqlDatabase>
#include <QString>

namespace pyralo {

class TSqlConnection {
public:
    // driver: "QSQLITE" or "QPSQL"; prefix: what the name says it is for.
    TSqlConnection(const QString& driver, const QString& prefix);
    ~TSqlConnection();
    TSqlConnection(const TSqlConnection&) = delete;
    TSqlConnection& operator=(const TSqlConnection&) = delete;

    // A handle on the connection (not opened here); every handle and query on it
    // must be gone before this object is.
    QSqlDatabase Db() const;

private:
    QString FName;
};

} // namespace pyralo
