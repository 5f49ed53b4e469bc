// What the window uses for the calibration certificate when a test does not
// replace it: the installed printers, and a maker that writes the certificate
// files into the default registrations folder and prints them.
#pragma once

#include "CalibrationRun.h"

#include <QStringList>

#include <functional>
#include <memory>

namespace pyralo {

QStringList DefaultPrinters();

// folder is asked at every certificate, so a change in the preferences counts.
std::shared_ptr<ICalibrationCertificate> DefaultCertificateMaker(std::function<QString()> folder);

} // namespace pyralo
