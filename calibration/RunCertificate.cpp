/*
 * Turns a finished run's record into the certificate library's input and its report into the list
 * of files handed back. The whole report stays in FReport, so lastReport still tells what was made
 * after make has thrown.
 */
#include "RunCertificate.h"

#include "CertificateError.h"

namespace pyralo {

TCalibrationResults certificateResults(const TCalibrationRecord& r) {
    TCalibrationResults c;
    c.DeviceName = textField(r.Instrument.DeviceName);
    c.SerialNumber = textField(r.Instrument.SerialNumber);
    // The certificate's date is that of the as-left factors, while Begin and End come from the
    // run's own clock times.
    c.Date = r.FactorsAsLeft.CalibrationDate;
    const auto day = [](const QDateTime& t) {
        const QDate d = t.date();
        // A run time that was never set has an invalid date and gives a default TClockDate instead
        // of meaningless numbers.
        return d.isValid() ? TClockDate{uint16_t(d.year()), uint8_t(d.month()), uint8_t(d.day())}
                           : TClockDate{};
    };
    c.Begin = day(r.Started);
    c.End = day(r.Finished);
    c.HardwareVersion = r.Instrument.HardwareVersion;
    c.FirmwareVersion = r.Instrument.FirmwareVersion;
    c.Operator = r.Operator;
    c.Meter = {r.Meter.SerialNumber, r.Meter.CalibrationDocument};
    c.AsFound = r.AsFound;
    c.AsLeft = r.AsLeft;
    c.FactorsAsFound = r.FactorsAsFound;
    c.FactorsAsLeft = r.FactorsAsLeft;
    c.NewFromFactory = r.NewFromFactory;
    return c;
}

TCertificateFiles TRunCertificate::make(const TCalibrationRecord& record) {
    FReport = makeCertificate(certificateResults(record), FOptions);
    TCertificateFiles files;
    if (FReport.Xlsx.Ok)
        files.Workbook = FReport.Xlsx.Path;
    if (FReport.Pdf.Ok)
        files.Pdf = FReport.Pdf.Path;
    if (FReport.Json.Ok)
        files.Json = FReport.Json.Path;
    if (FReport.Dcc.Ok)
        files.Dcc = FReport.Dcc.Path;
    files.Notice = missingLaboratoryText(FReport.MissingLaboratory);
    if (FReport.Print.Ok)
        files.PrintJob = QString::number(FReport.JobId);
    // Tested last, since one step can fail after others succeeded. On a throw the caller gets no
    // files object; the paths remain in FReport.
    if (!FReport.ok()) {
        // Said with the failure: the certificate can be made again from them.
        if (FReport.Json.Ok)
            throw ECertificateError(QStringLiteral("%1 (the results are kept in \"%2\")")
                                        .arg(FReport.firstError(), FReport.Json.Path));
        throw ECertificateError(FReport.firstError());
    }
    return files;
}

} // namespace pyralo
