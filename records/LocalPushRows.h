// What a push reads from the station's own file and notes there, through
// SQLite's C library on the connection Qt's driver holds: the rows come as the
// UTF-8 bytes SQLite stores, with no conversion to QString and back (which cost
// a push more than reading them). The library is the one Qt's driver already
// loaded, taken at run time, so a program that never pushes does not load it
// at start.
#pragma once

#include "RecordEvent.h"

#include <QByteArray>
#include <QDateTime>
#include <QSqlDatabase>

#include <limits>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace pyralo {

struct TSqliteCalls;

// The events not yet noted as pushed whose rowid lies in (after, upTo], oldest
// first, each as stored. One statement: close it (or let it go) before the
// connection writes.
class TPendingRowReader {
public:
    // Throws ERecordsError when the file cannot be read this way.
    TPendingRowReader(QSqlDatabase db, qint64 after,
                      qint64 upTo = std::numeric_limits<qint64>::max());
    ~TPendingRowReader();
    TPendingRowReader(const TPendingRowReader&) = delete;
    TPendingRowReader& operator=(const TPendingRowReader&) = delete;

    // The next row; false at the end. Throws ERecordsError when SQLite fails.
    bool Next();
    // Valid until Next or Close.
    const TEventRowText& Row() const { return FRow; }
    qint64 RowId() const { return FRowId; }
    void Close();

private:
    const TSqliteCalls& FSqlite;
    sqlite3* FHandle = nullptr;
    sqlite3_stmt* FStatement = nullptr;
    TEventRowText FRow;
    qint64 FRowId = 0;
};

// Ids to note as pushed, gathered as the JSON array the noting statement binds.
// Only ids that passed CheckEventRowText (hex digits and dashes: nothing to
// escape).
class TPushedIds {
public:
    void Add(std::string_view id);
    qsizetype Count() const { return FCount; }
    // ["id","id",...]
    QByteArray Json() const;

private:
    QByteArray FList; // "id","id",... without the brackets
    qsizetype FCount = 0;
};

// Notes ids (a JSON array of them) as pushed at when, in one statement; an id
// noted already stays as it was. Throws ERecordsError.
void NotePushed(QSqlDatabase db, const QByteArray& idsJson, const QDateTime& when);

} // namespace pyralo
