/*
 * Turns an event into text fields for storage and back, and checks rows read from a file or
 * database before they are used. EncodeEvent and DecodeEventRow are the two directions on
 * QStrings; CheckEventRowText applies the same tests to UTF-8 views, in the same order, so that a
 * push can refuse a row without building an event. Both checks share the templates that read dates
 * and ids character by character, and the table of kind names. The fallback functions wrap the
 * same encoding and decoding in one JSON object per line. A failed check throws ERecordsError,
 * which ReadFallbackEvents alone catches, to go on with the next line.
 */
#include "RecordEvent.h"
#include "TextChecks.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <type_traits>

namespace pyralo {

namespace {

struct TKindName {
    TEventKind Kind;
    const char* Name;
};

// Both directions of the name lookup and the order of AllEventKinds come from this table. The
// names are stored in rows, so a changed name would make rows already written fail to decode.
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
// 16 << 20 is 16777216, counted in UTF-16 units on both the QString and the UTF-8 path.
constexpr qsizetype MaxPayloadLength = 16 << 20;

ERecordsError tooLong(const char* name) {
    return ERecordsError(QStringLiteral("The record's %1 is too long.").arg(QLatin1String(name)));
}

ERecordsError missing(const char* name) {
    return ERecordsError(QStringLiteral("The record has no %1.").arg(QLatin1String(name)));
}

// Hands the value back unchanged, so that a check can stand inside the expression that uses the
// field. The length is tested first, and null counts as empty.
QString checkedField(const QString& value, const char* name, bool mayBeEmpty = false) {
    if (value.size() > MaxFieldLength)
        throw tooLong(name);
    if (!mayBeEmpty && value.isEmpty())
        throw missing(name);
    return value;
}

// The same on UTF-8 as stored; the length counted as a QString counts it.
void checkedText(std::string_view value, const char* name, bool mayBeEmpty = false) {
    // A negative length marks bytes that are not acceptable text, so it has to be tested before
    // the limits: it would pass both of them.
    const std::ptrdiff_t length = Utf16Length(value);
    if (length < 0)
        throw ERecordsError(QStringLiteral("The record's %1 is not text (UTF-8 without NUL).")
                                .arg(QLatin1String(name)));
    if (length > MaxFieldLength)
        throw tooLong(name);
    if (!mayBeEmpty && length == 0)
        throw missing(name);
}

} // namespace

// A kind without an entry in the table gets a null string, which no lookup by name finds again.
QString EventKindName(TEventKind kind) {
    for (const auto& k : KindNames)
        if (k.Kind == kind)
            return QLatin1String(k.Name);
    return QString();
}

// The match is exact and case-sensitive: "download" is found, "Download" is not.
std::optional<TEventKind> EventKindFromName(const QString& name) {
    for (const auto& k : KindNames)
        if (name == QLatin1String(k.Name))
            return k.Kind;
    return std::nullopt;
}

std::optional<TEventKind> EventKindFromName(std::string_view name) {
    for (const auto& k : KindNames)
        if (name == k.Name)
            return k.Kind;
    return std::nullopt;
}

const QList<TEventKind>& AllEventKinds() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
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
// The same code reads a QString's UTF-16 and the UTF-8 a push reads as stored.
template <typename Char> char16_t unitAt(const Char* text, qsizetype at) {
    // Where char is signed, the byte 0xC3 would widen to 0xFFC3; going through the unsigned type
    // keeps it 0x00C3.
    return static_cast<char16_t>(static_cast<std::make_unsigned_t<Char>>(text[at]));
}

// Reads count decimal digits, or gives -1 at the first other character: "07" gives 0, then 0 * 10
// + 7 = 7. The caller must have made sure that the range lies inside the text; the four digits
// used at most here cannot overflow an int.
template <typename Char> int digits(const Char* text, qsizetype from, qsizetype count) {
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = unitAt(text, i);
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// Numbers as they were read, not yet known to form a real date. 2024-02-30 has the right form and
// still fails Valid, as does a second of 60.
struct TDateTimeFields {
    int Year, Month, Day, Hour, Minute, Second, Millisecond;
    bool Valid() const {
        return QDate::isValid(Year, Month, Day) &&
               QTime::isValid(Hour, Minute, Second, Millisecond);
    }
};

// yyyy-MM-ddTHH:mm:ss, with .zzz when milliseconds; nullopt for any other form.
template <typename Char>
std::optional<TDateTimeFields> dateTimeFields(const Char* text, qsizetype size, bool milliseconds) {
    const qsizetype length = milliseconds ? 23 : 19;
    // Must come before the characters are looked at: the positions below are fixed and rely on
    // this exact length.
    if (size != length)
        return std::nullopt;
    for (const auto& [at, mark] :
         {std::pair<qsizetype, char16_t>{4, u'-'}, {7, u'-'}, {10, u'T'}, {13, u':'}, {16, u':'}})
        if (unitAt(text, at) != mark)
            return std::nullopt;
    if (milliseconds && unitAt(text, 19) != u'.')
        return std::nullopt;
    const TDateTimeFields f{digits(text, 0, 4),
                            digits(text, 5, 2),
                            digits(text, 8, 2),
                            digits(text, 11, 2),
                            digits(text, 14, 2),
                            digits(text, 17, 2),
                            milliseconds ? digits(text, 20, 3) : 0};
    // A field that is not all digits is -1, which QDate would take for a year BC.
    for (int field : {f.Year, f.Month, f.Day, f.Hour, f.Minute, f.Second, f.Millisecond})
        if (field < 0)
            return std::nullopt;
    // Only the form is settled here; callers still have to ask Valid.
    return f;
}

// The form ids are stored in: 8-4-4-4-12 hex digits, not all zero. Qt's reader
// of UUIDs also takes braces and ignores what follows them, which the lab
// server refuses.
template <typename Char> bool isIdForm(const Char* text, qsizetype size) {
    // 8 + 4 + 4 + 4 + 12 digits and four dashes make 36, which puts the dashes at 8, 13, 18 and
    // 23.
    if (size != 36)
        return false;
    bool nonZero = false;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = unitAt(text, i);
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-')
                return false;
            continue;
        }
        // Upper-case digits pass here; DecodeEventRow lowers them afterwards.
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return false;
        nonZero = nonZero || c != u'0';
    }
    return nonZero;
}

} // namespace

QString UtcText(const QDateTime& time) {
    const QDateTime utc = time.toUTC();
    const QDate d = utc.date();
    const QTime t = utc.time();
    // The fixed form has room for a year of four digits. A year outside 0 to 9999, or an invalid
    // time, is left to Qt's own formatting.
    if (!utc.isValid() || d.year() < 0 || d.year() > 9999)
        return utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
    return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", d.year(), d.month(), d.day(),
                             t.hour(), t.minute(), t.second(), t.msec());
}

std::optional<QDateTime> PlainDateTimeFromText(const QString& text, bool milliseconds,
                                               Qt::TimeSpec spec) {
    // Date and time apart: read as a local time first, a UTC time in the hour a
    // daylight-saving zone skips would not exist.
    const auto f = dateTimeFields(text.utf16(), text.size(), milliseconds);
    // Two separate refusals: text of another form gives no fields at all, while a well-formed but
    // impossible date gives fields that are not Valid.
    if (!f || !f->Valid())
        return std::nullopt;
    return QDateTime(QDate(f->Year, f->Month, f->Day),
                     QTime(f->Hour, f->Minute, f->Second, f->Millisecond), spec);
}

std::optional<QDateTime> UtcFromText(const QString& text) {
    // Only the stored form: a zone other than Z would shift the time unseen.
    if (!text.endsWith(QLatin1Char('Z')))
        return std::nullopt;
    // Without the Z, a stored time is 23 characters, the length required with milliseconds; a time
    // stored without them is refused.
    return PlainDateTimeFromText(text.chopped(1), true, Qt::UTC);
}

TEventRow EncodeEvent(const TRecordEvent& e) {
    // A null text would be stored as NULL: an unknown name is an empty one.
    const auto text = [](const QString& s) { return s.isNull() ? QString(QLatin1String("")) : s; };
    // The values are matched to TEventRow by position, and its members are all QStrings: two
    // swapped here would still compile and end up in the wrong columns.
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

// Checks go in the order of the fields and the first failure throws, so a half-filled event is
// never returned. A rule changed here has to change in CheckEventRowText too, or a push would send
// rows that do not decode.
TRecordEvent DecodeEventRow(const TEventRow& row) {
    TRecordEvent e;
    // The temporary string lives until the end of this whole condition, so the pointer from
    // utf16() stays valid while isIdForm reads it.
    if (!isIdForm(checkedField(row.Id, "id").utf16(), row.Id.size()))
        throw ERecordsError(QStringLiteral("The record's id is not a UUID."));
    e.Id = row.Id.toLower();
    e.Station = checkedField(row.Station, "station");
    e.User = checkedField(row.User, "user", true);
    const std::optional<QDateTime> time = UtcFromText(checkedField(row.PcTime, "time"));
    if (!time)
        throw ERecordsError(QStringLiteral("The record's time is not a UTC time."));
    e.PcTime = *time;
    e.InstrumentClock = checkedField(row.InstrumentClock, "instrument clock", true);
    // Parsed only as a check: the event keeps the clock as text, and UTC here gives it no zone.
    if (!e.InstrumentClock.isEmpty() && !PlainDateTimeFromText(e.InstrumentClock, false, Qt::UTC))
        throw ERecordsError(
            QStringLiteral("The record's instrument clock is not a date and time."));
    e.Serial = checkedField(row.Serial, "serial", true);
    e.DeviceName = checkedField(row.DeviceName, "device name", true);
    // Needs no length check, since only an exact name from the table passes.
    const std::optional<TEventKind> kind = EventKindFromName(row.Kind);
    if (!kind)
        throw ERecordsError(QStringLiteral("The record's kind is unknown."));
    e.Kind = *kind;
    // Tested before the conversion and the parse, so that an oversized payload costs neither.
    if (row.Payload.size() > MaxPayloadLength)
        throw ERecordsError(QStringLiteral("The record's payload is too long."));
    QJsonParseError error;
    const QJsonDocument payload = QJsonDocument::fromJson(row.Payload.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !payload.isObject())
        throw ERecordsError(QStringLiteral("The record's payload is not a JSON object."));
    e.Payload = payload.object();
    return e;
}

void CheckEventRowText(const TEventRowText& row) {
    checkedText(row.Id, "id");
    if (!isIdForm(row.Id.data(), qsizetype(row.Id.size())))
        throw ERecordsError(QStringLiteral("The record's id is not a UUID."));
    checkedText(row.Station, "station");
    checkedText(row.User, "user", true);
    checkedText(row.PcTime, "time");
    // Leaves out the last character, which the next line requires to be Z: 24 bytes become the 23
    // of the form. checkedText has already refused an empty time, so the size cannot go below
    // zero.
    const auto time = dateTimeFields(row.PcTime.data(), qsizetype(row.PcTime.size()) - 1, true);
    if (!row.PcTime.ends_with('Z') || !time || !time->Valid())
        throw ERecordsError(QStringLiteral("The record's time is not a UTC time."));
    checkedText(row.InstrumentClock, "instrument clock", true);
    // An empty clock means it was not read, and is accepted.
    if (!row.InstrumentClock.empty()) {
        const auto clock = dateTimeFields(row.InstrumentClock.data(),
                                          qsizetype(row.InstrumentClock.size()), false);
        if (!clock || !clock->Valid())
            throw ERecordsError(
                QStringLiteral("The record's instrument clock is not a date and time."));
    }
    checkedText(row.Serial, "serial", true);
    checkedText(row.DeviceName, "device name", true);
    if (!EventKindFromName(row.Kind))
        throw ERecordsError(QStringLiteral("The record's kind is unknown."));
    // Never fewer UTF-16 units than bytes: only a long one needs counting.
    if (qsizetype(row.Payload.size()) > MaxPayloadLength &&
        Utf16Length(row.Payload) > MaxPayloadLength)
        throw ERecordsError(QStringLiteral("The record's payload is too long."));
    if (!IsJsonObjectText(row.Payload))
        throw ERecordsError(QStringLiteral("The record's payload is not a JSON object."));
}

// Checks nothing, so callers run CheckEventRowText first where it matters. The bytes are copied,
// which lets the result outlive the database row the views point into.
TEventRow EventRowFromText(const TEventRowText& row) {
    const auto text = [](std::string_view s) {
        return QString::fromUtf8(s.data(), qsizetype(s.size()));
    };
    return {text(row.Id),
            text(row.Station),
            text(row.User),
            text(row.PcTime),
            text(row.InstrumentClock),
            text(row.Serial),
            text(row.DeviceName),
            text(row.Kind),
            text(row.Payload)};
}

QByteArray FallbackLine(const TRecordEvent& event) {
    const TEventRow r = EncodeEvent(event);
    // The payload goes in as a string holding JSON, not as a nested object, so it comes back as
    // the text DecodeEventRow expects. Compact output escapes line breaks inside strings, which
    // keeps an event on one line.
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
        // A line that does not parse, such as the empty piece after the last line break, gives an
        // empty object and is passed over.
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.isEmpty())
            continue;
        // A key that is absent or not a string reads as empty text. DecodeEventRow accepts that
        // for user, instrument clock, serial and device name, and refuses the line for the others.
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
