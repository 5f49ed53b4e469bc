#include "RecordEvent.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QUuid>

namespace pyralo {

namespace {

struct TKindName {
    TEventKind Kind;
    const char* Name;
};

constexpr TKindName KindNames[] = {
    {TEventKind::Connected, "connected"},
    {TEventKind::Download, "download"},
    {TEventKind::SensorTableSaved, "sensor table saved"},
    {TEventKind::ComparisonAdded, "comparison added"},
    {TEventKind::Calibration, "calibration"},
    {TEventKind::FirmwareUpload, "firmware upload"},
    {TEventKind::FactorySettingsStored, "factory settings stored"},
};

// Fields are short in practice; a field past this is a damaged or hostile row.
constexpr qsizetype MaxFieldLength = 4096;
constexpr qsizetype MaxPayloadLength = 16 << 20;

QString checkedField(const QString& value, const char* name, bool mayBeEmpty = false) {
    if (value.size() > MaxFieldLength)
        throw ERecordsError(
            QStringLiteral("The record's %1 is too long.").arg(QLatin1String(name)));
    if (!mayBeEmpty && value.isEmpty())
        throw ERecordsError(QStringLiteral("The record has no %1.").arg(QLatin1String(name)));
    return value;
}

} // namespace

QString EventKindName(TEventKind kind) {
    for (const auto& k : KindNames)
        if (k.Kind == kind)
            return QLatin1String(k.Name);
    return QString();
}

std::optional<TEventKind> EventKindFromName(const QString& name) {
    for (const auto& k : KindNames)
        if (name == QLatin1String(k.Name))
            return k.Kind;
    return std::nullopt;
}

const QList<TEventKind>& AllEventKinds() {
    static const QList<TEventKind> kinds = [] {
        QList<TEventKind> list;
        for (const auto& k : KindNames)
            list.append(k.Kind);
        return list;
    }();
    return kinds;
}

namespace {

// The fixed forms are read and written by hand: Qt's format strings build a
// parser each time, which made reading a large history or a week's push slow.
int digits(const QString& text, qsizetype from, qsizetype count) {
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

bool separatorsAt(const QString& text, std::initializer_list<std::pair<qsizetype, char>> marks) {
    for (const auto& [at, mark] : marks)
        if (text[at] != QLatin1Char(mark))
            return false;
    return true;
}

} // namespace

QString UtcText(const QDateTime& time) {
    const QDateTime utc = time.toUTC();
    const QDate d = utc.date();
    const QTime t = utc.time();
    if (!utc.isValid() || d.year() < 0 || d.year() > 9999)
        return utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
    return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", d.year(), d.month(), d.day(),
                             t.hour(), t.minute(), t.second(), t.msec());
}

std::optional<QDateTime> PlainDateTimeFromText(const QString& text, bool milliseconds,
                                               Qt::TimeSpec spec) {
    // Date and time apart: read as a local time first, a UTC time in the hour a
    // daylight-saving zone skips would not exist.
    const qsizetype length = milliseconds ? 23 : 19;
    if (text.size() != length ||
        !separatorsAt(text, {{4, '-'}, {7, '-'}, {10, 'T'}, {13, ':'}, {16, ':'}}) ||
        (milliseconds && text[19] != QLatin1Char('.')))
        return std::nullopt;
    const int fields[] = {digits(text, 0, 4),
                          digits(text, 5, 2),
                          digits(text, 8, 2),
                          digits(text, 11, 2),
                          digits(text, 14, 2),
                          digits(text, 17, 2),
                          milliseconds ? digits(text, 20, 3) : 0};
    // A field that is not all digits is -1, which QDate would take for a year BC.
    for (int field : fields)
        if (field < 0)
            return std::nullopt;
    const QDate date(fields[0], fields[1], fields[2]);
    const QTime time(fields[3], fields[4], fields[5], fields[6]);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, spec);
}

std::optional<QDateTime> UtcFromText(const QString& text) {
    // Only the stored form: a zone other than Z would shift the time unseen.
    if (!text.endsWith(QLatin1Char('Z')))
        return std::nullopt;
    return PlainDateTimeFromText(text.chopped(1), true, Qt::UTC);
}

TEventRow EncodeEvent(const TRecordEvent& e) {
    // A null text would be stored as NULL: an unknown name is an empty one.
    const auto text = [](const QString& s) { return s.isNull() ? QString(QLatin1String("")) : s; };
    return {e.Id,
            text(e.Station),
            text(e.User),
            UtcText(e.PcTime),
            e.InstrumentClock,
            text(e.Serial),
            text(e.DeviceName),
            EventKindName(e.Kind),
            QString::fromUtf8(QJsonDocument(e.Payload).toJson(QJsonDocument::Compact))};
}

TRecordEvent DecodeEventRow(const TEventRow& row) {
    TRecordEvent e;
    const QUuid id = QUuid::fromString(checkedField(row.Id, "id"));
    if (id.isNull())
        throw ERecordsError(QStringLiteral("The record's id is not a UUID."));
    e.Id = id.toString(QUuid::WithoutBraces);
    e.Station = checkedField(row.Station, "station");
    e.User = checkedField(row.User, "user", true);
    const std::optional<QDateTime> time = UtcFromText(checkedField(row.PcTime, "time"));
    if (!time)
        throw ERecordsError(QStringLiteral("The record's time is not a UTC time."));
    e.PcTime = *time;
    e.InstrumentClock = checkedField(row.InstrumentClock, "instrument clock", true);
    if (!e.InstrumentClock.isEmpty() && !PlainDateTimeFromText(e.InstrumentClock, false, Qt::UTC))
        throw ERecordsError(
            QStringLiteral("The record's instrument clock is not a date and time."));
    e.Serial = checkedField(row.Serial, "serial", true);
    e.DeviceName = checkedField(row.DeviceName, "device name", true);
    const std::optional<TEventKind> kind = EventKindFromName(row.Kind);
    if (!kind)
        throw ERecordsError(QStringLiteral("The record's kind is unknown."));
    e.Kind = *kind;
    if (row.Payload.size() > MaxPayloadLength)
        throw ERecordsError(QStringLiteral("The record's payload is too long."));
    QJsonParseError error;
    const QJsonDocument payload = QJsonDocument::fromJson(row.Payload.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !payload.isObject())
        throw ERecordsError(QStringLiteral("The record's payload is not a JSON object."));
    e.Payload = payload.object();
    return e;
}

QByteArray FallbackLine(const TRecordEvent& event) {
    const TEventRow r = EncodeEvent(event);
    const QJsonObject o{{"id", r.Id},
                        {"station", r.Station},
                        {"user", r.User},
                        {"pc_time_utc", r.PcTime},
                        {"instrument_clock", r.InstrumentClock},
                        {"serial", r.Serial},
                        {"device_name", r.DeviceName},
                        {"kind", r.Kind},
                        {"payload", r.Payload}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

std::vector<TRecordEvent> ReadFallbackEvents(const QByteArray& content) {
    std::vector<TRecordEvent> events;
    for (const QByteArray& line : content.split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.isEmpty())
            continue;
        const auto text = [&](const char* key) { return o.value(QLatin1String(key)).toString(); };
        try {
            events.push_back(
                DecodeEventRow({text("id"), text("station"), text("user"), text("pc_time_utc"),
                                text("instrument_clock"), text("serial"), text("device_name"),
                                text("kind"), text("payload")}));
        } catch (const ERecordsError&) {
            // A line cut off by a crash mid-write: the rest still counts.
        }
    }
    return events;
}

} // namespace pyralo
