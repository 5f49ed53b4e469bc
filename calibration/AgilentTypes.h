// The reference multimeter's vocabulary: connection states, poller statuses, the
// measurement kinds with their SCPI queries and unit labels, and one reading.
#pragma once

#include <QMetaType>
#include <QString>

#include <array>

namespace pyralo {

// The meter's own connection states; a namespace of their own keeps them apart
// from the instrument link's states of the same names.
namespace agilent {
enum TConnectionState { csConnecting = 0, csConnectFailed = 1, csConnected = 2, csDisConnecting = 3, csDisconnected = 4 };
} // namespace agilent

enum TAgilentStatus { htIdle = 0, htReading = 1, htNoContact = 2, htUnexpectedDisconnect = 3 };

enum TAgilentMeasurementType {
    tamDCVoltage = 0,
    tamDCCurrent = 1,
    tamResistance = 2,
    tamACVoltage = 3,
    tamACCurrent = 4,
};

struct TAgilentQuery {
    const char* Line;
    const char* UnitLabel;
};

// Indexed by TAgilentMeasurementType.
inline constexpr std::array<TAgilentQuery, 5> AgilentQueries{{
    {"MEAS:VOLT:DC?", "Vdc"},
    {"MEAS:CURR:DC?", "Adc"},
    {"MEAS:FRES?", "Ohm"},
    {"MEAS:VOLT:AC?", "Vac"},
    {"MEAS:CURR:AC?", "Aac"},
}};

inline QString TAgilentMeasurementTypeString(TAgilentMeasurementType type) {
    return QString::fromLatin1(AgilentQueries[static_cast<size_t>(type)].UnitLabel);
}

// One reading: the reply times 1000 (millivolts, milliamperes, milliohms).
struct TAgilentRealtime {
    TAgilentMeasurementType MeasuredType = tamDCVoltage;
    double MeasuredResult = 0.0;
};

// The multimeter panel's texts.
QString ConnectionStateText(agilent::TConnectionState state);
QString AgilentStatusText(TAgilentStatus status);

// Default TCP port of the meter's SCPI text port, and the waits a station that
// runs all day can live with: an unreachable meter is given up after the connect
// time-out, a silent one after the read time-out.
inline constexpr quint16 DefaultMeterPort = 5024;
inline constexpr int MeterConnectTimeoutMs = 5000;
inline constexpr int MeterReadTimeoutMs = 5000;
// A meter that dropped its connection is tried again this long after each loss
// or failed attempt, until the operator disconnects.
inline constexpr int MeterReconnectDelayMs = 2000;
// Poll period, start to start.
inline constexpr int SCANINTERVAL = 500;

} // namespace pyralo

Q_DECLARE_METATYPE(pyralo::agilent::TConnectionState)
Q_DECLARE_METATYPE(pyralo::TAgilentStatus)
Q_DECLARE_METATYPE(pyralo::TAgilentMeasurementType)
Q_DECLARE_METATYPE(pyralo::TAgilentRealtime)
