// Small raw registrations for the decoder and export tests.
#pragma once

#include "QvTypes.h"

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace pyralo::fixtures {

// The casts narrow without a range check: a year of 2024 fits its 16 bits, but a month of 256
// would be stored as 0.
inline TClockDateTime Clock(int year, int mon, int day, int hour, int min, int sec) {
    TClockDateTime c;
    c.Year = uint16_t(year);
    c.Mon = uint8_t(mon);
    c.Day = uint8_t(day);
    c.Hour = uint8_t(hour);
    c.Min = uint8_t(min);
    c.Sec = uint8_t(sec);
    return c;
}

inline TClockDate Date(int year, int mon, int day) {
    TClockDate d;
    d.Year = uint16_t(year);
    d.Mon = uint8_t(mon);
    d.Day = uint8_t(day);
    return d;
}

// Braces fill the sample by position, so the arguments must stay in the order min, max, avg.
inline TSampleData Rec(int32_t min, int32_t max, int32_t avg) {
    return TSampleData::from(TRegistrationSample{min, max, avg});
}

inline TSampleData Pulse(uint64_t count) {
    TRegistrationPulseSample p;
    p.Integral = count;
    return TSampleData::from(p);
}

// Without records this gives a registration that has a header but no samples.
inline TRegistration Registration(uint16_t mask, TClockDateTime start, uint16_t interval,
                                  std::vector<TSampleData> records = {}) {
    TRegistration r;
    r.Header.SensorMask = mask;
    r.Header.Start = start;
    r.Header.Interval = interval;
    r.Samples = std::move(records);
    return r;
}

// N is deduced from the field. Each byte of the text becomes the character with the same code, so
// "\xB0" gives a degree sign; UTF-8 text would turn into two or more characters per accented
// letter.
template <size_t N> void SetText(TTextField<N>& field, const char* latin1) {
    setTextField(field, QString::fromLatin1(latin1));
}

} // namespace pyralo::fixtures
