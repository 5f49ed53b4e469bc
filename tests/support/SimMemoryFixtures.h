// Registration memories of the simulated instrument that a download must handle
// with care; shared by the tests of the erase after a download.
#pragma once

#include "RegistrationMemory.h"

namespace pyralo::test {

// A registration of smart sensor 1 and the analog sensor whose memory ends one
// record into a time step (three records for two channels): the readout reaches
// the end, but the registration does not decode whole.
inline void AddRegistrationEndingMidStep(TRegistrationMemory& Memory) {
    TRegistrationHeader h{};
    h.Start = TClockDateTime{0, 0, 12, 6, 1, 6, 2024};
    h.Interval = 60;
    h.SensorMask = smSmart0 | smAnalog;
    TRawItem header{riHeader};
    const auto bytes = h.toBytes();
    header.insert(header.end(), bytes.begin(), bytes.end());
    Memory.add(header);
    TRawItem samples(1 + 3 * TSampleData::Size, 0x11);
    samples[0] = riSample;
    Memory.add(samples);
}

} // namespace pyralo::test
