#include "CertificateMaker.h"

#include "CertificatePrinter.h"
#include "RunCertificate.h"

namespace pyralo {

namespace {

// The same maker as the command line's; the window only decides the folder (the
// preferences' registrations folder, read at the end) and the printer (the one
// remembered when the calibration started).
class TWindowCertificate : public ICalibrationCertificate {
public:
    explicit TWindowCertificate(std::function<QString()> folder) : FFolder(std::move(folder)) {}
    TCertificateFiles make(const TCalibrationRecord& record) override {
        TRunCertificate maker(FFolder ? FFolder() : QString(), record.Printer);
        return maker.make(record);
    }

private:
    std::function<QString()> FFolder;
};

} // namespace

QStringList DefaultPrinters() {
    return cupsPrinters();
}

std::shared_ptr<ICalibrationCertificate> DefaultCertificateMaker(std::function<QString()> folder) {
    return std::make_shared<TWindowCertificate>(std::move(folder));
}

} // namespace pyralo
