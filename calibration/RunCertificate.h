// The certificate of a calibration run, made by the certificate library: the
// run's record becomes the certificate's results, the files go into one folder
// and the printout to the chosen CUPS queue.
#pragma once

#include "CalibrationRun.h"
#include "Certificate.h"

namespace pyralo {

// What goes on the certificate, from the run's record.
TCalibrationResults certificateResults(const TCalibrationRecord& record);

class TRunCertificate : public ICalibrationCertificate {
public:
    // folder: where the files go; printer: empty for no printout.
    TRunCertificate(QString folder, QString printer, TLaboratory laboratory = {}) {
        FOptions.Folder = std::move(folder);
        FOptions.Printer = std::move(printer);
        FOptions.Laboratory = std::move(laboratory);
    }
    TCertificateOptions& options() { return FOptions; }
    // Throws ECertificateError with the first failed step's message and where
    // the results JSON was kept; the files made before it stay (the record can
    // be made again, in memory or from that JSON).
    TCertificateFiles make(const TCalibrationRecord& record) override;
    TCertificateReport lastReport() const override { return FReport; }

private:
    TCertificateOptions FOptions;
    TCertificateReport FReport;
};

} // namespace pyralo
