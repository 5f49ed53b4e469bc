#include "LabDatabase.h"
#include "RecordsSchema.h"
#include "RecordsSettings.h"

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

void TLabDatabase::Insert(const std::vector<TRecordEvent>& events) {
    QSqlDatabase db = Db();
    const auto fail = [&](const QSqlError& error) {
        return ERecordsError(
            QStringLiteral("The events could not be sent to the lab database (%1): %2")
                .arg(FShownName, error.text()));
    };
    if (!db.transaction())
        throw fail(db.lastError());
    try {
        QSqlQuery q(db);
        // The row's own id decides: a second copy (another push of the same
        // event, a push cut off before it was noted) is dropped by the server.
        if (!q.prepare(QStringLiteral(
                "INSERT INTO events (id, station, user_name, pc_time_utc, instrument_clock, "
                "serial, device_name, kind, payload) VALUES (CAST(? AS uuid), ?, ?, "
                "CAST(? AS timestamptz), CAST(? AS timestamp), ?, ?, ?, CAST(? AS jsonb)) "
                "ON CONFLICT (id) DO NOTHING")))
            throw fail(q.lastError());
        for (const TRecordEvent& e : events) {
            const TEventRow row = EncodeEvent(e);
            q.addBindValue(row.Id);
            q.addBindValue(row.Station);
            q.addBindValue(row.User);
            q.addBindValue(row.PcTime);
            q.addBindValue(row.InstrumentClock.isEmpty() ? QVariant(QMetaType(QMetaType::QString))
                                                         : row.InstrumentClock);
            q.addBindValue(row.Serial);
            q.addBindValue(row.DeviceName);
            q.addBindValue(row.Kind);
            q.addBindValue(row.Payload);
            if (!q.exec())
                throw fail(q.lastError());
        }
        if (!db.commit())
            throw fail(db.lastError());
    } catch (...) {
        db.rollback();
        throw;
    }
}

qint64 TLabDatabase::Count() {
    QSqlQuery q(Db());
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM events")) || !q.next())
        throw ERecordsError(QStringLiteral("The lab database's events could not be counted: %1")
                                .arg(q.lastError().text()));
    return q.value(0).toLongLong();
}

} // namespace pyralo
