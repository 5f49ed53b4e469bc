#include "LabDatabase.h"
#include "PostgresCopy.h"
#include "RecordsSchema.h"
#include "RecordsSettings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

namespace pyralo {

namespace {

constexpr int ConnectTimeoutSeconds = 5;

} // namespace

QString LabConnectionOptions(const QString& database) {
    QString options = database.trimmed();
    if (!options.contains(QLatin1Char('=')))
        options = QStringLiteral("service=") + options;
    // An unreachable server must not hold a push (or a window) for long.
    if (!options.contains(QLatin1String("connect_timeout")))
        options += QStringLiteral(" connect_timeout=%1").arg(ConnectTimeoutSeconds);
    return options;
}

TLabDatabase::TLabDatabase(const QString& database)
    : FShownName(ConnectionTextForLog(database)),
      FConnection(QStringLiteral("QPSQL"), QStringLiteral("lab-records-")) {
    // Refused before libpq sees it.
    if (NamesPassword(database))
        throw ERecordsError(
            QStringLiteral("The lab database setting names a password; it is not used."));
    QSqlDatabase db = Db();
    db.setConnectOptions(LabConnectionOptions(database));
    if (!db.open())
        throw ERecordsError(QStringLiteral("The lab database (%1) cannot be reached: %2")
                                .arg(FShownName, db.lastError().text()));
    CheckServerSchema(db);
}

TLabDatabase::~TLabDatabase() = default;

QSqlDatabase TLabDatabase::Db() const {
    return FConnection.Db();
}

int TLabDatabase::SchemaVersion() {
    QSqlDatabase db = Db();
    return AppliedSchemaVersion(db);
}

namespace {

constexpr char CopyEvents[] = "COPY events (id, station, user_name, pc_time_utc, "
                              "instrument_clock, serial, device_name, kind, payload) "
                              "FROM STDIN WITH (FORMAT csv)";

QByteArray rowsCsv(const std::vector<TEventRow>& rows) {
    QByteArray csv;
    for (const TEventRow& r : rows)
        AppendCsvRow(csv, {r.Id, r.Station, r.User, r.PcTime,
                           r.InstrumentClock.isEmpty() ? QString() : r.InstrumentClock, r.Serial,
                           r.DeviceName, r.Kind, r.Payload});
    return csv;
}

} // namespace

void TLabDatabase::Insert(const std::vector<TEventRow>& rows) {
    if (rows.empty())
        return;
    QSqlDatabase db = Db();
    const auto fail = [&](const QString& why) {
        return ERecordsError(
            QStringLiteral("The events could not be sent to the lab database (%1): %2")
                .arg(FShownName, why));
    };
    if (!db.transaction())
        throw fail(db.lastError().text());
    try {
        // Most batches are new to the server: one COPY, as psql's \copy sends
        // rows. One the server holds already (a push cut off after its commit,
        // another push at the same time) makes COPY refuse the batch; then it
        // goes again in a statement that keeps one row per id.
        const TCopyOutcome copied = CopyCsv(db, QString::fromLatin1(CopyEvents), rowsCsv(rows));
        if (!copied.Sent) {
            if (!copied.SqlState.isEmpty() && copied.SqlState != QLatin1String(UniqueViolation))
                throw fail(copied.Message);
            if (!copied.SqlState.isEmpty() && (!db.rollback() || !db.transaction()))
                throw fail(db.lastError().text());
            InsertKeepingOnePerId(rows);
        }
        if (!db.commit())
            throw fail(db.lastError().text());
    } catch (...) {
        db.rollback();
        throw;
    }
}

void TLabDatabase::InsertKeepingOnePerId(const std::vector<TEventRow>& rows) {
    QSqlQuery q(Db());
    const auto fail = [&] {
        return ERecordsError(
            QStringLiteral("The events could not be sent to the lab database (%1): %2")
                .arg(FShownName, q.lastError().text()));
    };
    // The whole batch is one bound value, a JSON array of rows the server takes
    // apart: one statement and one round trip per batch. The row's own id decides:
    // a second copy is dropped by the server.
    if (!q.prepare(QStringLiteral(
            "INSERT INTO events (id, station, user_name, pc_time_utc, instrument_clock, "
            "serial, device_name, kind, payload) SELECT r.id, r.station, r.user_name, "
            "r.pc_time_utc, r.instrument_clock, r.serial, r.device_name, r.kind, "
            "CAST(r.payload AS jsonb) FROM jsonb_to_recordset(CAST(? AS jsonb)) AS r(id uuid, "
            "station text, user_name text, pc_time_utc timestamptz, instrument_clock timestamp, "
            "serial text, device_name text, kind text, payload text) "
            "ON CONFLICT (id) DO NOTHING")))
        throw fail();
    QJsonArray json;
    for (const TEventRow& r : rows)
        json.append(QJsonObject{{"id", r.Id},
                                {"station", r.Station},
                                {"user_name", r.User},
                                {"pc_time_utc", r.PcTime},
                                {"instrument_clock", r.InstrumentClock.isEmpty()
                                                         ? QJsonValue()
                                                         : QJsonValue(r.InstrumentClock)},
                                {"serial", r.Serial},
                                {"device_name", r.DeviceName},
                                {"kind", r.Kind},
                                {"payload", r.Payload}});
    q.addBindValue(QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact)));
    if (!q.exec())
        throw fail();
}

qint64 TLabDatabase::Count() {
    QSqlQuery q(Db());
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM events")) || !q.next())
        throw ERecordsError(QStringLiteral("The lab database's events could not be counted: %1")
                                .arg(q.lastError().text()));
    return q.value(0).toLongLong();
}

} // namespace pyralo
