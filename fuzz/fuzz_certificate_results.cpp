// Feeds arbitrary bytes to the reader of a calibration's results file, as
// `pyralo2-cli certificate` gets it from whoever hands it over: every input
// either gives results or an ECertificateError, nothing else.
#include "CertificateError.h"
#include "CertificateJson.h"

#include <QByteArray>

using namespace pyralo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const TCalibrationResults r = parseCertificateJson(bytes, QStringLiteral("results.json"));
        // What the certificate then does with the numbers.
        volatile double sum = 0;
        for (const TCalibrationLine& line : r.AsFound)
            sum = sum + line.ZeroScale.AgilentVoltage + line.FullScale.PyraloVoltage;
        (void)sum;
    } catch (const ECertificateError&) {
    }
    return 0;
}
