// The registration the explorer benchmarks run on: one-minute steps on all eight
// channels, a daily wave with noise, so every pixel column has real extremes.
#pragma once

#include "QvTypes.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace pyralo::bench {

// FirstStep: where in the wave (and in time, from 2026-01-01) the registration
// starts, so consecutive pieces continue one another.
inline TRegistrations WavyMinuteSteps(size_t Steps, size_t FirstStep = 0) {
    TRegistration r;
    r.Header.SensorMask = 0xFF;
    r.Header.Interval = 60;
    r.Header.Start =
        DateTime2ClockDateTime(EncodeDateTime(2026, 1, 1, 0, 0, 0, 0) + FirstStep / 1440.0);
    r.Samples.reserve(Steps * SensorTypeCount);
    for (size_t step = FirstStep; step < FirstStep + Steps; ++step) {
        const int32_t v = static_cast<int32_t>(50000 + 40000 * std::sin(step * 2 * M_PI / 1440) +
                                               (step * 2654435761u % 1000));
        for (size_t k = 0; k + 1 < SensorTypeCount; ++k)
            r.Samples.push_back(TSampleData::from(TRegistrationSample{v - 500, v + 500, v}));
        TRegistrationPulseSample pulse;
        pulse.Integral = step % 97;
        r.Samples.push_back(TSampleData::from(pulse));
    }
    // Moved, not listed in braces: an initializer list would copy the records.
    TRegistrations raw;
    raw.push_back(std::move(r));
    return raw;
}

// One week of one-minute steps.
inline constexpr size_t WeekOfMinutes = 7 * 1440;

} // namespace pyralo::bench
