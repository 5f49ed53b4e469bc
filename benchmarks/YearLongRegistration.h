// The registration the export benchmarks run on: a year of one-minute steps with
// all eight channels, 525,600 steps and 4.2 million records. Smaller step counts
// give the same pattern for profiling runs.
#pragma once

#include "QvTypes.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace pyralo::bench {

constexpr size_t YearOfMinutes = 525600;

inline TRegistrations YearLongRegistration(size_t steps = YearOfMinutes) {
    TRegistration r;
    r.Header.SensorMask = 0xFF;
    r.Header.Interval = 60;
    r.Header.Start = DateTime2ClockDateTime(EncodeDateTime(2026, 1, 1, 0, 0, 0, 0));
    r.Samples.reserve(steps * SensorTypeCount);
    for (size_t step = 0; step < steps; ++step) {
        const int32_t v = static_cast<int32_t>(step % 100000);
        for (size_t k = 0; k + 1 < SensorTypeCount; ++k)
            r.Samples.push_back(TSampleData::from(TRegistrationSample{v - 50, v + 50, v}));
        TRegistrationPulseSample pulse;
        pulse.Integral = step;
        r.Samples.push_back(TSampleData::from(pulse));
    }
    // Moved, not listed in braces: an initializer list would copy 50 MB of records
    // and double the peak memory that the benchmark reports.
    TRegistrations raw;
    raw.push_back(std::move(r));
    return raw;
}

} // namespace pyralo::bench
