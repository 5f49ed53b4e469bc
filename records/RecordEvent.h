// One entry of the station records: who did what to which instrument, when.
// Events are immutable once written; the payload holds the fields of its kind
// (RecordPayloads.h builds them).
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace pyralo {

enum class TEventKind {
    Connected,
    Download,
    SensorTableSaved,
    ComparisonAdded,
    Calibration,
    FirmwareUpload,
    FactorySettingsStored,
};

// The name stored in the database and shown by `history`: "connected",
// "download", "sensor table saved", "comparison added", "calibration",
// "firmware upload", "factory settings stored".
QString EventKindName(TEventKind kind);
std::optional<TEventKind> EventKindFromName(const QString& name);
std::optional<TEventKind> EventKindFromName(std::string_view utf8);
// Every kind, in the order above.
const QList<TEventKind>& AllEventKinds();

struct TRecordEvent {
    QString Id;              // UUID, lower case, without braces
    QString Station;         // the PC's host name
    QString User;            // the account that ran the program
    QDateTime PcTime;        // UTC, milliseconds
    QString InstrumentClock; // yyyy-MM-ddTHH:mm:ss as the instrument showed it; empty when not read
    QString Serial;
    QString DeviceName;
    TEventKind Kind = TEventKind::Connected;
    QJsonObject Payload;
};

// An event's fields as text, the way both engines store and return them.
struct TEventRow {
    QString Id, Station, User, PcTime, InstrumentClock, Serial, DeviceName, Kind, Payload;
};

// The same fields as UTF-8 bytes, as SQLite's C library hands them out (not
// copied: they last until the row is left). What a push reads and sends.
struct TEventRowText {
    std::string_view Id, Station, User, PcTime, InstrumentClock, Serial, DeviceName, Kind, Payload;
};

// Problems with the records themselves (a file that cannot be opened, a
// database newer than this program, a row that does not decode).
class ERecordsError : public std::runtime_error {
public:
    explicit ERecordsError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString Message() const { return QString::fromStdString(what()); }
};

TEventRow EncodeEvent(const TRecordEvent& event);
// Rows come back from a file or a server others could have written: every field
// is checked. Throws ERecordsError naming the first field that does not decode.
TRecordEvent DecodeEventRow(const TEventRow& row);
// The checks of DecodeEventRow on a row as stored, without decoding it (what a
// push sends must decode), and what the lab server needs to store it as it
// stands: UTF-8 text without U+0000, a payload its jsonb takes (see
// IsJsonObjectText). Throws ERecordsError as DecodeEventRow does.
void CheckEventRowText(const TEventRowText& row);
// The row as QStrings.
TEventRow EventRowFromText(const TEventRowText& row);

// One event as a line of JSON (the fallback file), and such lines back into
// events; lines that do not decode (cut off by a crash) are skipped.
QByteArray FallbackLine(const TRecordEvent& event);
std::vector<TRecordEvent> ReadFallbackEvents(const QByteArray& content);

// yyyy-MM-ddTHH:mm:ss.zzzZ; the form stored for PcTime.
QString UtcText(const QDateTime& time);
std::optional<QDateTime> UtcFromText(const QString& text);
// yyyy-MM-ddTHH:mm:ss (or with .zzz) without a zone, taken in spec.
std::optional<QDateTime> PlainDateTimeFromText(const QString& text, bool milliseconds,
                                               Qt::TimeSpec spec);

} // namespace pyralo
