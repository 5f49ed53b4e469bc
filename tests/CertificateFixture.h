// A finished calibration's results with hand-picked numbers, for the
// certificate tests. The values the certificate must show are worked out by
// hand in the tests next to the cells they check.
#pragma once

#include "CalibrationResults.h"

namespace pyralo::fixtures {

inline TCalibrationResults CertificateResults() {
    TCalibrationResults r;
    r.DeviceName = QStringLiteral("ZU16");
    r.SerialNumber = QStringLiteral("0123456789");
    r.Date = TClockDate{2024, 3, 5};
    r.Operator = QStringLiteral("J\u00f6rg M\u00fcller");
    r.Meter = {QStringLiteral("MY12345678"), QStringLiteral("CAL-2024-017")};
    const double zeroMeter[] = {0.04, -3.26, 1.21, 2.0, -0.04, 10.57, 7.0};
    const double zeroInstrument[] = {1.5, -1.0, 0.0, 2.34, 0.0, 9.99, 6.96};
    const double fullMeter[] = {1200000.0, 600000.0, 300000.0,   150000.0,
                                75000.0,   37500.0,  12345678.94};
    const double fullInstrument[] = {1200012.34, 599000.0, 300000.0,   150030.0,
                                     75007.5,    37499.94, 12345679.49};
    for (int g = 0; g < int(PGACount); ++g) {
        r.AsFound[g].ZeroScale = {zeroMeter[g], zeroInstrument[g], 100 + g};
        r.AsFound[g].FullScale = {fullMeter[g], fullInstrument[g], 8000000 + g};
        r.AsLeft[g].ZeroScale = {0.0, g == 0 ? 0.1 : g == 1 ? -0.1 : g == 4 ? 0.2 : 0.0, 0};
        r.AsLeft[g].FullScale = {1000.0 * (g + 1), g == 0 ? 1010.0 : 1000.0 * (g + 1), 8388608};
        r.FactorsAsFound.Calibrations[g] = {100 + g, 8388608};
        r.FactorsAsLeft.Calibrations[g] = {1234 - g, 8371864 + g};
    }
    r.FactorsAsLeft.CalibrationDate = r.Date;
    return r;
}

} // namespace pyralo::fixtures
