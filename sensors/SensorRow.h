// One row of the analog sensor table as the technician edits it, and the
// conversions to and from the instrument's 52-byte record.
//
// The table shows sensitivities in whole microvolts and the full scale in whole
// units; the instrument stores thousandths and hundredths. Every conversion to
// the instrument is checked, so a table that does not fit is refused before the
// instrument is touched.
#pragma once

#include "QvTypes.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace pyralo {

// A row or file that cannot become an instrument record; the message names the
// row and the field.
class ESensorTableError : public std::runtime_error {
public:
    explicit ESensorTableError(const QString& message)
        : std::runtime_error(message.toStdString()), FMessage(message) {}
    const QString& Message() const { return FMessage; }

private:
    QString FMessage;
};

struct TSensorRow {
    QString Model;
    int64_t MinSens = 0; // microvolts
    int64_t MaxSens = 0;
    QString Scalar; // "" for none, else one of "pnumkMGT"; "?" for a power the prefixes lack
    QString NormalUnit;
    QString IntegralUnit;
    int64_t Timebase = 0; // seconds
    int64_t Decimals = 0;
    bool NotNegative = false;
    int64_t FullScale = 0;

    bool operator==(const TSensorRow&) const = default;
};

// The ten fields in their stored order.
enum TSensorField {
    sfModel,
    sfMinSens,
    sfMaxSens,
    sfScalar,
    sfNormalUnit,
    sfIntegralUnit,
    sfTimebase,
    sfDecimals,
    sfNotNegative,
    sfFullScale,
    SensorFieldCount
};

enum class TSensorFieldType { Text, UInt32, UInt16, UInt8, Boolean, Int64 };

struct TSensorFieldDef {
    const char* Name; // sensor_model ...
    TSensorFieldType Type;
    int Size;            // characters of a text field, else 0
    const char* Caption; // grid column caption
};

// Texts hold what the instrument's zero-terminated fields hold: 13 characters of
// a model, 9 of a unit.
constexpr int ModelWidth = 13;
constexpr int UnitWidth = 9;

// No PYRALO holds more sensors: its table's capacity is one byte.
constexpr int MaxSensorRows = 255;

// A value of a row that the instrument would refuse, and why.
struct TSensorFault {
    TSensorField Field;
    QString Reason;
    bool operator==(const TSensorFault&) const = default;
};

const TSensorFieldDef& SensorFieldDef(TSensorField field);

// The prefix of an instrument's power of ten: truncating division by 3, "" for
// none, "?" when the power lies outside -14..14.
QString ScalarFromPowerOfTen(int8_t unitScalar);
// The power of ten of a prefix ("" or " " is none); nothing for an unknown one.
std::optional<int8_t> PowerOfTenFromScalar(const QString& scalar);
// The pick list: "p" "n" "u" "m" "" "k" "M" "G" "T".
QStringList ScalarChoices();

// Microvolts from thousandths, halves to the even neighbour (7500 -> 8, 6500 -> 6).
int64_t RoundThousandthsHalfEven(uint32_t thousandths);

TSensorRow SensorRowFromDefinition(const TAnalogSensorDefinition& definition);
// Every value of the row the instrument would refuse, in field order: texts too
// long or with characters it cannot store, numbers that do not fit, an unknown
// prefix, a min. sensitivity above the max. (both fields named).
std::vector<TSensorFault> SensorRowFaults(const TSensorRow& row);
// Throws ESensorTableError naming rowName and the first field that does not fit.
TAnalogSensorDefinition DefinitionFromSensorRow(const TSensorRow& row, const QString& rowName);
// Every row, or the first error; nothing is half converted.
std::vector<TAnalogSensorDefinition> DefinitionsFromSensorRows(const std::vector<TSensorRow>& rows);

// Checks one value for a field as the grid and the file give it; the reason
// when it does not fit, else nothing. The value is stored as `parsed`.
// "?" (an unknown prefix read from the instrument) passes only with
// allowUnknownScalar, so a file can keep what the table holds but no edit makes one.
std::optional<QString> ValidateSensorField(TSensorField field, const QVariant& value,
                                           QVariant* parsed = nullptr,
                                           bool allowUnknownScalar = false);
// The field of a row as a QVariant (text, qint64 or bool).
QVariant SensorFieldValue(const TSensorRow& row, TSensorField field);
// Sets a field from a value ValidateSensorField accepted.
void SetSensorFieldValue(TSensorRow& row, TSensorField field, const QVariant& parsed);

// True when every character has a Windows-1252 byte.
bool IsAnsiText(const QString& text);
// True when the text holds a control character (C0, DEL or C1).
bool HasControlCharacter(const QString& text);
// The text with each control character written as \xHH, for messages, the
// grid and terminals.
QString VisibleText(const QString& text);

} // namespace pyralo
