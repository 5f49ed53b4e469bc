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
    // Without an equals sign the value is a service name: "records" becomes "service=records
    // connect_timeout=5", while "host=db.lab dbname=records" only gains the time-out.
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

ERecordsError TLabDatabase::SendFailed(const QString& why) const {
    return ERecordsError(QStringLiteral("The events could not be sent to the lab database (%1): %2")
                             .arg(FShownName, why));
}

namespace {

constexpr char CopyEvents[] = "COPY events (id, station, user_name, pc_time_utc, "
                              "instrument_clock, serial, device_name, kind, payload) "
                              "FROM STDIN WITH (FORMAT csv)";

// Handed to libpq in pieces of this size: big enough that the calls cost
// nothing, small enough that the server starts on the first rows early.
constexpr qsizetype PieceBytes = 64 << 10;

// A field as CSV for COPY at out, which has room for twice its length and two:
// quoted, a quote doubled. Byte by byte (faster here than looking for each
// quote, or than writing without a branch): the payloads are full of quotes.
char* putCsvField(char* out, std::string_view field) {
    *out++ = '"';
    for (const char c : field) {
        *out++ = c;
        if (c == '"')
            *out++ = '"';
    }
    *out++ = '"';
    return out;
}

} // namespace

std::unique_ptr<TLabDatabase::TEventCopy> TLabDatabase::StartCopy() {
    QSqlDatabase db = Db();
    if (!db.transaction())
        throw SendFailed(db.lastError().text());
    auto copy = std::make_unique<TCopyIn>(db, QString::fromLatin1(CopyEvents));
    if (!copy->Started()) {
        const TCopyOutcome why = copy->End();
        db.rollback();
        // No SQLSTATE: COPY cannot be used here, the caller inserts instead.
        if (why.SqlState.isEmpty())
            return nullptr;
        throw SendFailed(why.Message);
    }
    return std::unique_ptr<TEventCopy>(new TEventCopy(*this, std::move(copy)));
}

TLabDatabase::TEventCopy::TEventCopy(TLabDatabase& lab, std::unique_ptr<TCopyIn> copy)
    : FLab(lab), FCopy(std::move(copy)) {
    FPiece.reserve(PieceBytes + (PieceBytes >> 2));
}

TLabDatabase::TEventCopy::~TEventCopy() {
    if (FDone)
        return;
    // Cut off (an exception on the way): nothing of it stays on the server.
    FCopy.reset();
    FLab.Db().rollback();
}

bool TLabDatabase::TEventCopy::Flush() {
    if (!FRefused && !FPiece.isEmpty())
        FRefused = !FCopy->Put(std::string_view(FPiece.constData(), std::size_t(FPiece.size())));
    FPiece.resize(0); // the room stays for the next piece
    return !FRefused;
}

bool TLabDatabase::TEventCopy::Add(const TEventRowText& r) {
    if (FRefused)
        return false;
    const std::string_view fields[] = {r.Id,     r.Station,    r.User, r.PcTime, r.InstrumentClock,
                                       r.Serial, r.DeviceName, r.Kind, r.Payload};
    qsizetype room = 0;
    for (std::string_view field : fields)
        room += 2 * qsizetype(field.size()) + 3;
    const qsizetype before = FPiece.size();
    FPiece.resize(before + room); // not filled: written here
    char* out = FPiece.data() + before;
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        if (i)
            *out++ = ',';
        // An instrument clock not read is NULL: an empty field without quotes.
        if (&fields[i] != &fields[4] || !fields[i].empty())
            out = putCsvField(out, fields[i]);
    }
    *out++ = '\n';
    FPiece.resize(out - FPiece.constData());
    FBytes += FPiece.size() - before;
    return FPiece.size() < PieceBytes || Flush();
}

TLabDatabase::TEventCopy::TEnd TLabDatabase::TEventCopy::Commit() {
    FDone = true;
    Flush();
    const TCopyOutcome copied = FCopy->End();
    QSqlDatabase db = FLab.Db();
    if (!copied.Sent) {
        db.rollback();
        if (copied.SqlState == QLatin1String(UniqueViolation))
            return TEnd::HeldAlready;
        throw FLab.SendFailed(copied.Message);
    }
    // A COMMIT that fails leaves nothing behind on the server.
    if (!db.commit())
        throw FLab.SendFailed(db.lastError().text());
    return TEnd::Committed;
}

void TLabDatabase::InsertKeepingOnePerId(const std::vector<TEventRow>& rows) {
    if (rows.empty())
        return;
    QSqlQuery q(Db());
    const auto fail = [&] { return SendFailed(q.lastError().text()); };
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
