// The download the totals' export, window and client tests share, with the totals
// worked out by hand:
//   1 March, 00:00-24:00: the analog sensor at 1000 W/m2 in hourly steps, 24,000 Wh/m2
//     a day; the temperature beside it, without an integral unit (left out, a note);
//   2 March, 06:00-12:00: smart sensor 1 at 500 W/m2, 3,000 Wh/m2 in a quarter day.
#pragma once

#include "RegistrationFixtures.h"

namespace pyralo::fixtures {

inline void SetIntegral(TRegistration& r, TSensorType k, const char* unit, uint16_t timebase) {
    SetText(r.Header.UnitInfo[k].IntegralUnit, unit);
    r.Header.UnitInfo[k].IntTimebase = timebase;
}

inline TRegistration WholeDayOfAKilowatt() {
    std::vector<TSampleData> day;
    for (int h = 0; h < 24; ++h) {
        day.push_back(Rec(2000, 2200, 2100));
        day.push_back(Rec(99000, 101000, 100000));
    }
    TRegistration r = Registration(smTemperature | smAnalog, Clock(2026, 3, 1, 0, 0, 0), 3600, day);
    SetText(r.Header.SensorInfo.Analog.SensorModel, "CMP3");
    SetText(r.Header.UnitInfo[stAnalog].NormalUnit, "W/m2");
    SetText(r.Header.UnitInfo[stTemperature].NormalUnit, "C");
    SetIntegral(r, stAnalog, "Wh/m2", 3600);
    return r;
}

inline TRegistration MorningOfHalfAKilowatt() {
    TRegistration r = Registration(smSmart0, Clock(2026, 3, 2, 6, 0, 0), 3600,
                                   std::vector<TSampleData>(6, Rec(49000, 51000, 50000)));
    SetIntegral(r, stSmart0, "Wh/m2", 3600);
    return r;
}

inline TRegistrations TwoDays() {
    return {WholeDayOfAKilowatt(), MorningOfHalfAKilowatt()};
}

inline const QString TemperatureLeftOut =
    QStringLiteral("Temperature sensor has no integral unit or no time base in its header; it is "
                   "left out of the totals.");

} // namespace pyralo::fixtures
