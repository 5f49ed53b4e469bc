#include "LocalPushRows.h"

#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

#include <dlfcn.h>

namespace pyralo {

// The few calls of SQLite's C library a push makes, each of the type sqlite3.h
// declares.
struct TSqliteCalls {
    decltype(&sqlite3_prepare_v2) Prepare = nullptr;
    decltype(&sqlite3_bind_int64) BindInt64 = nullptr;
    decltype(&sqlite3_bind_text) BindText = nullptr;
    decltype(&sqlite3_step) Step = nullptr;
    decltype(&sqlite3_column_int64) ColumnInt64 = nullptr;
    decltype(&sqlite3_column_text) ColumnText = nullptr;
    decltype(&sqlite3_column_bytes) ColumnBytes = nullptr;
    decltype(&sqlite3_finalize) Finalize = nullptr;
    decltype(&sqlite3_errmsg) ErrorMessage = nullptr;
    bool Found() const {
        return Prepare && BindInt64 && BindText && Step && ColumnInt64 && ColumnText &&
               ColumnBytes && Finalize && ErrorMessage;
    }
};

namespace {

const TSqliteCalls& sqliteCalls() {
    static const TSqliteCalls calls = [] {
        TSqliteCalls found;
        // Only a library already loaded, by Qt's driver: a handle of the driver's
        // must never meet another copy of SQLite (a driver built with its own
        // copy finds nothing here, and the push says so).
        void* library = ::dlopen("libsqlite3.so.0", RTLD_LAZY | RTLD_NOLOAD);
        if (!library)
            return found;
        const auto take = [&](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
                ::dlsym(library, name));
        };
        take(found.Prepare, "sqlite3_prepare_v2");
        take(found.BindInt64, "sqlite3_bind_int64");
        take(found.BindText, "sqlite3_bind_text");
        take(found.Step, "sqlite3_step");
        take(found.ColumnInt64, "sqlite3_column_int64");
        take(found.ColumnText, "sqlite3_column_text");
        take(found.ColumnBytes, "sqlite3_column_bytes");
        take(found.Finalize, "sqlite3_finalize");
        take(found.ErrorMessage, "sqlite3_errmsg");
        return found;
    }();
    return calls;
}

// The driver's open connection, or throws.
sqlite3* handleOf(const QSqlDatabase& db, const TSqliteCalls& calls) {
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!calls.Found() || !handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0 ||
        !*static_cast<sqlite3* const*>(handle.constData()))
        throw ERecordsError(QStringLiteral(
            "The station records cannot be read for a push: SQLite's library is not at hand."));
    return *static_cast<sqlite3* const*>(handle.constData());
}

ERecordsError failed(const TSqliteCalls& calls, sqlite3* handle, const char* what) {
    return ERecordsError(QStringLiteral("%1: %2").arg(
        QLatin1String(what), QString::fromUtf8(calls.ErrorMessage(handle))));
}

std::string_view columnText(const TSqliteCalls& calls, sqlite3_stmt* statement, int column) {
    // Text first, then its length (SQLite's order); NULL reads as empty.
    const auto* text = reinterpret_cast<const char*>(calls.ColumnText(statement, column));
    const int bytes = calls.ColumnBytes(statement, column);
    return text ? std::string_view(text, std::size_t(bytes)) : std::string_view();
}

} // namespace

TPendingRowReader::TPendingRowReader(QSqlDatabase db, qint64 after, qint64 upTo)
    : FSqlite(sqliteCalls()), FHandle(handleOf(db, FSqlite)) {
    // By rowid, the order events were written in; each checked against the
    // marks by the marks' key.
    constexpr char Select[] =
        "SELECT e.rowid, e.id, e.station, e.user_name, e.pc_time_utc, e.instrument_clock, "
        "e.serial, e.device_name, e.kind, e.payload FROM events e WHERE e.rowid > ?1 AND "
        "e.rowid <= ?2 AND NOT EXISTS (SELECT 1 FROM pushed p WHERE p.id = e.id) ORDER BY e.rowid";
    if (FSqlite.Prepare(FHandle, Select, -1, &FStatement, nullptr) != SQLITE_OK) {
        FStatement = nullptr;
        throw failed(FSqlite, FHandle, "The pending events could not be read");
    }
    FSqlite.BindInt64(FStatement, 1, after);
    FSqlite.BindInt64(FStatement, 2, upTo);
}

TPendingRowReader::~TPendingRowReader() {
    Close();
}

bool TPendingRowReader::Next() {
    if (!FStatement)
        return false;
    const int step = FSqlite.Step(FStatement);
    if (step == SQLITE_DONE) {
        Close();
        return false;
    }
    if (step != SQLITE_ROW) {
        const ERecordsError error =
            failed(FSqlite, FHandle, "The pending events could not be read");
        Close();
        throw error;
    }
    FRowId = FSqlite.ColumnInt64(FStatement, 0);
    std::string_view* fields[] = {
        &FRow.Id,     &FRow.Station,    &FRow.User, &FRow.PcTime, &FRow.InstrumentClock,
        &FRow.Serial, &FRow.DeviceName, &FRow.Kind, &FRow.Payload};
    for (int i = 0; i < 9; ++i)
        *fields[i] = columnText(FSqlite, FStatement, i + 1);
    return true;
}

void TPendingRowReader::Close() {
    if (FStatement)
        FSqlite.Finalize(FStatement);
    FStatement = nullptr;
    FRow = {};
}

void TPushedIds::Add(std::string_view id) {
    if (FCount++)
        FList += ',';
    FList += '"';
    FList.append(id.data(), qsizetype(id.size()));
    FList += '"';
}

QByteArray TPushedIds::Json() const {
    return '[' + FList + ']';
}

void NotePushed(QSqlDatabase db, const QByteArray& idsJson, const QDateTime& when) {
    const TSqliteCalls& calls = sqliteCalls();
    sqlite3* handle = handleOf(db, calls);
    // One statement, its own transaction: every id of a push at once or none.
    // In the order of the key, the index of the marks and that of the events
    // (the foreign key's check) are walked in one direction.
    constexpr char Insert[] = "INSERT INTO pushed (id, pushed_utc) SELECT value, ?1 FROM "
                              "json_each(?2) WHERE true ORDER BY value ON CONFLICT (id) DO NOTHING";
    sqlite3_stmt* statement = nullptr;
    if (calls.Prepare(handle, Insert, -1, &statement, nullptr) != SQLITE_OK)
        throw failed(calls, handle, "The push could not be noted");
    const QByteArray time = UtcText(when).toLatin1();
    calls.BindText(statement, 1, time.constData(), int(time.size()), SQLITE_TRANSIENT);
    calls.BindText(statement, 2, idsJson.constData(), int(idsJson.size()), SQLITE_STATIC);
    if (calls.Step(statement) != SQLITE_DONE) {
        const ERecordsError error = failed(calls, handle, "The push could not be noted");
        calls.Finalize(statement);
        throw error;
    }
    calls.Finalize(statement);
}

} // namespace pyralo
