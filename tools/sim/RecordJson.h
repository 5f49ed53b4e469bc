// JSON forms of the instrument records the simulator's state describes.
// Dates are "YYYY-MM-DD", date-times "YYYY-MM-DDTHH:MM:SS"; texts are plain
// strings cut to their field.
#pragma once

#include "JsonFields.h"
#include "QvTypes.h"

namespace pyralo {

TClockDateTime clockDateTimeFromText(const QString& text, const QString& path);
TClockDate clockDateFromText(const QString& text, const QString& path);
QString clockDateTimeText(const TClockDateTime& value);
QString clockDateText(const TClockDate& value);

TSensorUnitInfo unitInfoFromJson(const QJsonObject& object, const QString& path);
QJsonObject unitInfoToJson(const TSensorUnitInfo& value);

TDigitalSensorInfo digitalInfoFromJson(const QJsonObject& object, const QString& path);
TAnalogSensorInfo analogInfoFromJson(const QJsonObject& object, const QString& path);
TPulseSensorInfo pulseInfoFromJson(const QJsonObject& object, const QString& path);

// The CRC is recomputed unless the object gives one ("CRC"), which lets a test
// serve a comparison that fails its check.
TCompareInfo compareInfoFromJson(const QJsonObject& object, const QString& path);

} // namespace pyralo
