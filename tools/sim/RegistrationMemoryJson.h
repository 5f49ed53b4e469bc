// Builds the registration memory from the "RegistrationMemory" object of the
// state file:
//   RecordsPerItem  records per sample item (default 41)
//   Seed            seed of the generated values (default 1)
//   Registrations   explicit registrations: Start, Interval, SensorMask, Sensors,
//                   Units, Compare, and either Records ([min,max,avg] or
//                   [integral] per record, in stream order) or Steps + Shape
//   Generate        batches: Count, SensorMask, Interval, Steps, Shape, Start,
//                   GapSeconds; registration i starts after registration i-1 ends
//   RawItems        items given as hex strings, served as they are
// The memory reads Registrations, then Generate, then RawItems.
#pragma once

#include "RegistrationMemory.h"

#include <QJsonObject>

namespace pyralo {

TRegistrationMemory registrationMemoryFromJson(const QJsonObject& object, const QString& path);

// Header of a registration with plausible sensor descriptions and units for the
// recorded channels.
TRegistrationHeader defaultRegistrationHeader(const TClockDateTime& start, uint16_t interval,
                                              uint16_t sensorMask);

} // namespace pyralo
