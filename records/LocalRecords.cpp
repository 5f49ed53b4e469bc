/*
 * Keeps the station's events in an SQLite file through Qt's SQL classes: events are appended, read
 * back as stored rows or decoded, and marked once delivered. Two tables carry this: events holds
 * the rows and pushed the confirmed ids, so an event is pending while its id has no row in pushed.
 * The constructor creates the file, opens the connection and migrates the schema, which the later
 * queries rely on. A query that fails throws ERecordsError through check. Calibration dates are
 * not stored per instrument but folded on request from that instrument's events, read oldest
 * first.
 */
#include "LocalRecords.h"
#include "RecordsSchema.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pyralo {

namespace {

// ReadRows takes these by position, 0 for e.id to 8 for e.payload, so a column moves in both
// places or in neither. A statement using the list must alias events as e.
constexpr char EventColumns[] = "e.id, e.station, e.user_name, e.pc_time_utc, e.instrument_clock, "
                                "e.serial, e.device_name, e.kind, e.payload";

// Creates the file with owner-only rights before SQLite sees it: SQLite would
// make it with the umask's rights, and its -wal and -shm files copy the file's.
// A file that exists is not opened here: closing a descriptor of it would drop
// the locks every SQLite connection of this process holds on it (POSIX locks
// belong to the process), and another connection could then take the journal
// away from under them.
void createPrivately(const QString& path) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw ERecordsError(
            QStringLiteral("The folder %1 for the station records cannot be made.").arg(folder));
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL makes the test for an existing file and its creation one step: either this call makes
    // the file with mode 0600, or it fails and touches nothing.
    const int fd =
        ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno == EEXIST)
        return;
    if (fd < 0)
        throw ERecordsError(QStringLiteral("The station records file %1 cannot be opened: %2")
                                .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    ::close(fd);
}

// The query comes by reference and its error is read in here, after the first argument has run.
// That is what lets callers write the exec and its check as one expression.
void check(bool ok, const QSqlQuery& q, const QString& what) {
    if (!ok)
        throw ERecordsError(QStringLiteral("%1: %2").arg(what, q.lastError().text()));
}

} // namespace

// Only builds the path; the folder and file are made when a TLocalRecords is constructed with it.
QString DefaultRecordsPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/PYRALO2/records.sqlite");
}

QString DemoRecordsPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/PYRALO2/demo-records.sqlite");
}

TLocalRecords::TLocalRecords(QString path)
    : FPath(std::move(path)), FConnection(QStringLiteral("QSQLITE"), QStringLiteral("records-")) {
    createPrivately(FPath);
    QSqlDatabase db = Db();
    // Name and options have to be set before open, since Qt applies them only when the connection
    // is opened.
    db.setDatabaseName(FPath);
    // A writer elsewhere (the window and a script at once) is waited for briefly;
    // recording must not hang a flow for long.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
    if (!db.open())
        throw ERecordsError(QStringLiteral("The station records %1 cannot be opened: %2")
                                .arg(FPath, db.lastError().text()));
    QSqlQuery q(db);
    // WAL: readers (history, the pusher) never wait for a writer.
    check(q.exec(QStringLiteral("PRAGMA journal_mode=WAL")), q,
          QStringLiteral("The station records"));
    // SQLite keeps this setting per connection and normally starts with it off, so it is repeated
    // at each opening. It has no effect inside a transaction, hence its place before the
    // migration.
    check(q.exec(QStringLiteral("PRAGMA foreign_keys=ON")), q,
          QStringLiteral("The station records"));
    MigrateSQLite(db);
}

TLocalRecords::~TLocalRecords() = default;

QSqlDatabase TLocalRecords::Db() const {
    return FConnection.Db();
}

void TLocalRecords::Append(const TRecordEvent& event) {
    Append(std::vector<TRecordEvent>{event});
}

// All events are stored or none: an exception at one of them takes back those inserted before it.
// An empty vector commits an empty transaction.
void TLocalRecords::Append(const std::vector<TRecordEvent>& events) {
    QSqlDatabase db = Db();
    QSqlQuery q(db);
    // IMMEDIATE takes the write lock now, so waiting for another writer happens here, before a row
    // is encoded or inserted. It stands outside the try because a BEGIN that failed leaves nothing
    // to roll back.
    check(q.exec(QStringLiteral("BEGIN IMMEDIATE")), q,
          QStringLiteral("The event could not be recorded"));
    try {
        // Prepared once and run again for each event. The values are bound by position, so the
        // addBindValue calls below must keep the order of this column list.
        check(q.prepare(QStringLiteral("INSERT INTO events (id, station, user_name, pc_time_utc, "
                                       "instrument_clock, serial, device_name, kind, payload) "
                                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) "
                                       "ON CONFLICT (id) DO NOTHING")),
              q, QStringLiteral("The event could not be recorded"));
        for (const TRecordEvent& event : events) {
            const TEventRow row = EncodeEvent(event);
            q.addBindValue(row.Id);
            q.addBindValue(row.Station);
            q.addBindValue(row.User);
            q.addBindValue(row.PcTime);
            // An absent instrument clock is stored as SQL NULL rather than as empty text; ReadRows
            // turns NULL back into an empty string.
            q.addBindValue(row.InstrumentClock.isEmpty() ? QVariant(QMetaType(QMetaType::QString))
                                                         : row.InstrumentClock);
            q.addBindValue(row.Serial);
            q.addBindValue(row.DeviceName);
            q.addBindValue(row.Kind);
            q.addBindValue(row.Payload);
            check(q.exec(), q, QStringLiteral("The event could not be recorded"));
        }
        QSqlQuery commit(db);
        check(commit.exec(QStringLiteral("COMMIT")), commit,
              QStringLiteral("The event could not be recorded"));
    } catch (...) {
        // The insert is let go first, so that the rollback meets no statement in progress. Without
        // the rollback the connection would stay inside the transaction and the next BEGIN would
        // fail. Its own result is not looked at: the caller gets the first error, rethrown.
        q.finish();
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

// Expects a query already executed, its first nine columns being EventColumns, and reads from its
// current position to the end.
std::vector<TEventRow> TLocalRecords::ReadRows(QSqlQuery& q) const {
    std::vector<TEventRow> rows;
    while (q.next()) {
        TEventRow row;
        row.Id = q.value(0).toString();
        row.Station = q.value(1).toString();
        row.User = q.value(2).toString();
        row.PcTime = q.value(3).toString();
        row.InstrumentClock = q.value(4).toString();
        row.Serial = q.value(5).toString();
        row.DeviceName = q.value(6).toString();
        row.Kind = q.value(7).toString();
        row.Payload = q.value(8).toString();
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<TRecordEvent> TLocalRecords::ReadEvents(QSqlQuery& q) const {
    std::vector<TRecordEvent> events;
    for (const TEventRow& row : ReadRows(q))
        events.push_back(DecodeEventRow(row));
    return events;
}

// Decodes the whole selection, so an exception from one row leaves the caller with no history at
// all; HistoryRows avoids that.
std::vector<TRecordEvent> TLocalRecords::History(const THistoryFilter& filter) const {
    std::vector<TRecordEvent> events;
    for (const TEventRow& row : HistoryRows(filter))
        events.push_back(DecodeEventRow(row));
    return events;
}

std::vector<TEventRow> TLocalRecords::HistoryRows(const THistoryFilter& filter) const {
    // Only the conditions in use stand in the statement (their values bound):
    // SQLite then reads one instrument's rows from its index in time order,
    // rather than sorting the whole journal with its payloads.
    QStringList conditions;
    // Conditions are added serial first, then time, and the values below must be bound in that
    // same order. With serial A1, no Since and Limit 0, the statement has WHERE e.serial = ? and
    // LIMIT ?, bound to A1 and -1.
    if (!filter.Serial.isEmpty())
        conditions << QStringLiteral("e.serial = ?");
    if (filter.Since.isValid())
        conditions << QStringLiteral("e.pc_time_utc >= ?");
    QSqlQuery q(Db());
    // Forward only: the rows are read once, in order, without Qt keeping a copy of them.
    q.setForwardOnly(true);
    // The rowid settles equal times: of two events with the same PC time, the one written later
    // comes first.
    check(q.prepare(QStringLiteral("SELECT %1 FROM events e %2 "
                                   "ORDER BY e.pc_time_utc DESC, e.rowid DESC LIMIT ?")
                        .arg(QLatin1String(EventColumns),
                             conditions.isEmpty()
                                 ? QString()
                                 : QStringLiteral("WHERE ") + conditions.join(QStringLiteral(" AND ")))),
          q, QStringLiteral("The history could not be read"));
    if (!filter.Serial.isEmpty())
        q.addBindValue(filter.Serial);
    // The column is compared as text, so the condition relies on stored times having the form
    // UtcText gives. An event exactly at Since is included.
    if (filter.Since.isValid())
        q.addBindValue(UtcText(filter.Since));
    // SQLite takes a negative LIMIT as no limit, whereas 0 would return no rows.
    q.addBindValue(filter.Limit > 0 ? filter.Limit : -1);
    check(q.exec(), q, QStringLiteral("The history could not be read"));
    return ReadRows(q);
}

qint64 TLocalRecords::Count() const {
    QSqlQuery q(Db());
    check(q.exec(QStringLiteral("SELECT COUNT(*) FROM events")) && q.next(), q,
          QStringLiteral("The station records could not be counted"));
    return q.value(0).toLongLong();
}

// The join leaves p.id NULL for an event without a mark: of rowids 1, 2 and 3 with 2 marked, 1 and
// 3 remain. The limit is bound as given, so 0 selects nothing here, unlike in THistoryFilter.
void TLocalRecords::SelectPending(QSqlQuery& q, int limit) const {
    // Read once, front to back: Qt need not keep every row it has passed.
    q.setForwardOnly(true);
    check(q.prepare(QStringLiteral("SELECT %1 FROM events e LEFT JOIN pushed p ON p.id = e.id "
                                   "WHERE p.id IS NULL ORDER BY e.rowid LIMIT ?")
                        .arg(QLatin1String(EventColumns))),
          q, QStringLiteral("The pending events could not be read"));
    q.addBindValue(limit);
    check(q.exec(), q, QStringLiteral("The pending events could not be read"));
}

std::vector<TRecordEvent> TLocalRecords::Pending(int limit) const {
    QSqlQuery q(Db());
    SelectPending(q, limit);
    return ReadEvents(q);
}

// The start is exclusive and the end inclusive: after 10 and upTo 20 give rowids 11 to 20, so a
// caller can go on from the last RowId it read. The reader keeps only SQLite's raw handle and is
// usable only while this connection stays open.
std::unique_ptr<TPendingRowReader> TLocalRecords::PendingText(qint64 after, qint64 upTo) const {
    return std::make_unique<TPendingRowReader>(Db(), after, upTo);
}

// Uses the same join as SelectPending; the two must change together for the count to match what is
// read.
qint64 TLocalRecords::PendingCount() const {
    QSqlQuery q(Db());
    check(q.exec(QStringLiteral("SELECT COUNT(*) FROM events e LEFT JOIN pushed p ON p.id = e.id "
                                "WHERE p.id IS NULL")) &&
              q.next(),
          q, QStringLiteral("The pending events could not be counted"));
    return q.value(0).toLongLong();
}

// QJsonDocument does any escaping here, while TPushedIds joins its ids as they are. An empty list
// becomes [], which yields no rows and notes nothing.
void TLocalRecords::MarkPushed(const QStringList& ids, const QDateTime& when) {
    NotePushed(Db(), QJsonDocument(QJsonArray::fromStringList(ids)).toJson(QJsonDocument::Compact),
               when);
}

void TLocalRecords::MarkPushed(const TPushedIds& ids, const QDateTime& when) {
    NotePushed(Db(), ids.Json(), when);
}

std::optional<QDateTime> TLocalRecords::LastPush() const {
    QSqlQuery q(Db());
    check(q.exec(QStringLiteral("SELECT MAX(pushed_utc) FROM pushed")) && q.next(), q,
          QStringLiteral("The last push could not be read"));
    // MAX over an empty table still returns one row, holding NULL, so this test and not q.next()
    // tells that nothing was pushed yet.
    if (q.value(0).isNull())
        return std::nullopt;
    return UtcFromText(q.value(0).toString());
}

int TLocalRecords::SchemaVersion() const {
    QSqlDatabase db = Db();
    return AppliedSchemaVersion(db);
}

namespace {

// Folds rows of (serial, device name, kind, PC time, reported calibration date),
// oldest first, into one entry per serial: the name is the newest one given
// (a download from the window names no device), the calibration the later of a
// recorded calibration's day and a date the instrument reported on connecting.
std::vector<TInstrumentCalibration> foldCalibrations(QSqlQuery& q) {
    // Keyed by serial, so the result has one entry each and comes out sorted by serial.
    QMap<QString, TInstrumentCalibration> bySerial;
    while (q.next()) {
        TInstrumentCalibration& c = bySerial[q.value(0).toString()];
        c.Serial = q.value(0).toString();
        if (const QString name = q.value(1).toString(); !name.isEmpty())
            c.DeviceName = name;
        // Stays invalid for other kinds of event and for dates that cannot be read; such a row can
        // still supply a name.
        QDate day;
        const QString kind = q.value(2).toString();
        if (kind == EventKindName(TEventKind::Calibration)) {
            if (const auto t = UtcFromText(q.value(3).toString()))
                day = t->date();
        } else if (kind == EventKindName(TEventKind::Connected)) {
            day = QDate::fromString(q.value(4).toString(), Qt::ISODate);
        }
        // Only a later day replaces the one held: a calibration on the 5th followed by a
        // connection reporting the 2nd keeps the 5th.
        if (day.isValid() && (!c.Calibrated.isValid() || day > c.Calibrated))
            c.Calibrated = day;
    }
    return {bySerial.begin(), bySerial.end()};
}

// foldCalibrations reads these by position, 0 to 4. json_extract gives NULL for a payload without
// the key, which the fold reads as no date.
constexpr char CalibrationColumns[] = "e.serial, e.device_name, e.kind, e.pc_time_utc, "
                                      "json_extract(e.payload, '$.CalibrationDate')";

} // namespace

std::vector<TKnownInstrument> TLocalRecords::KnownInstruments() const {
    QSqlQuery q(Db());
    q.setForwardOnly(true);
    // From the index by serial: each serial once, and its newest name given.
    check(q.exec(QStringLiteral(
              "SELECT s.serial, (SELECT e.device_name FROM events e WHERE e.serial = s.serial "
              "AND e.device_name <> '' ORDER BY e.pc_time_utc DESC, e.rowid DESC LIMIT 1) "
              "FROM (SELECT DISTINCT serial FROM events WHERE serial <> '') s ORDER BY s.serial")),
          q, QStringLiteral("The instruments could not be read"));
    std::vector<TKnownInstrument> instruments;
    while (q.next())
        instruments.push_back({q.value(0).toString(), q.value(1).toString()});
    return instruments;
}

std::vector<TInstrumentCalibration> TLocalRecords::LastCalibrations() const {
    QSqlQuery q(Db());
    // Within each serial the rows run oldest first, which the fold needs for the last name given
    // to be the newest.
    check(q.exec(QStringLiteral("SELECT %1 FROM events e WHERE e.serial <> '' "
                                "ORDER BY e.serial, e.pc_time_utc, e.rowid")
                     .arg(QLatin1String(CalibrationColumns))),
          q, QStringLiteral("The calibrations could not be read"));
    return foldCalibrations(q);
}

TInstrumentCalibration TLocalRecords::LastCalibration(const QString& serial) const {
    QSqlQuery q(Db());
    check(q.prepare(QStringLiteral("SELECT %1 FROM events e WHERE e.serial = ? "
                                   "ORDER BY e.pc_time_utc, e.rowid")
                        .arg(QLatin1String(CalibrationColumns))),
          q, QStringLiteral("The calibrations could not be read"));
    q.addBindValue(serial);
    check(q.exec(), q, QStringLiteral("The calibrations could not be read"));
    const std::vector<TInstrumentCalibration> one = foldCalibrations(q);
    // All rows share one serial, so the fold gives at most one entry; none means no event carries
    // that serial.
    return one.empty() ? TInstrumentCalibration{} : one.front();
}

// Selects recorded calibrations only; dates reported on connecting, which LastCalibration also
// weighs, do not appear here.
std::vector<TRecordEvent> TLocalRecords::CalibrationEvents(const QString& serial) const {
    QSqlQuery q(Db());
    check(q.prepare(QStringLiteral("SELECT %1 FROM events e WHERE e.kind = ? AND e.serial = ? "
                                   "ORDER BY e.pc_time_utc, e.rowid")
                        .arg(QLatin1String(EventColumns))),
          q, QStringLiteral("The calibrations could not be read"));
    q.addBindValue(EventKindName(TEventKind::Calibration));
    q.addBindValue(serial);
    check(q.exec(), q, QStringLiteral("The calibrations could not be read"));
    return ReadEvents(q);
}

} // namespace pyralo
