/*
 * Gives the Qt programs the connected event's fields as Qt types. The factory and connected
 * payloads are parsed back from the text the Qt-free functions make, so their fields are defined
 * there and a new one needs no change here.
 */
#include "ConnectedFacts.h"

#include "DateTimeText.h"

#include <QJsonDocument>

namespace pyralo {

namespace {

// Text that does not parse, or is not an object, gives an empty object and no error.
QJsonObject objectOf(const std::string& json) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
}

} // namespace

QString InstrumentClockText(TDateTime value) {
    return QString::fromLatin1(IsoDateTimeTextPlain(value));
}

QJsonObject FactoryJson(const TFactorySettings& f) {
    return objectOf(FactoryJsonText(f));
}

QJsonArray FactorsJson(const TCalibrationSettings& c) {
    QJsonArray gains;
    for (size_t g = 0; g < PGACount; ++g)
        gains.append(QJsonObject{{"Gain", 1 << g},
                                 {"Offset", static_cast<qint64>(c.Calibrations[g].Offset)},
                                 {"Span", static_cast<qint64>(c.Calibrations[g].Span)}});
    return gains;
}

// Without a clock the third field stays an empty string, and the event is still identified by
// serial number and name.
TRecordedInstrument RecordedInstrument(const TFactorySettings& factory,
                                       std::optional<TDateTime> clock) {
    return {textField(factory.SerialNumber), textField(factory.DeviceName),
            clock ? InstrumentClockText(*clock) : QString()};
}

QJsonObject ConnectedPayload(const TFactorySettings& factory,
                             const TCalibrationSettings& calibration,
                             const std::optional<TClockSync>& sync) {
    return objectOf(ConnectedPayloadText(factory, calibration, sync));
}

} // namespace pyralo
