// What the window uses for the calibration certificate when a test does not
// replace it: the installed printers, and a maker that writes the certificate
// files (workbook, PDF, results, digital certificate) into the default
// registrations folder and prints them.
#pragma once

#include "CalibrationRun.h"

#include <QStringList>

#include <functional>
#include <memory>

namespace pyralo {

QStringList DefaultPrinters();

class TGlobalData;

// folder is asked at every certificate, so a change in the preferences counts;
// so is the laboratory's identity in the administrator's file (settings: may
// be null, for no identity).
std::shared_ptr<ICalibrationCertificate> DefaultCertificateMaker(std::function<QString()> folder,
                                                                 const TGlobalData* settings);

} // namespace pyralo
