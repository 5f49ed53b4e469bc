#include "CertificateMaker.h"

#include "CertificatePrinter.h"
#include "dmGlobalData.h"
#include "RunCertificate.h"

namespace pyralo {

namespace {

// The same maker as the command line's; the window only decides the folder (the
// preferences' registrations folder, read at the end) and the printer (the one
// remembered when the calibration started).
class TWindowCertificate : public ICalibrationCertificate {
public:
    TWindowCertificate(std::function<QString()> folder, const TGlobalData* settings)
        : FFolder(std::move(folder)), FSettings(settings) {}
    TCertificateFiles make(const TCalibrationRecord& record) override {
        const TLaboratory lab = FSettings ? laboratoryFromSettings(FSettings->AdministratorSection(
                                                QLatin1String(LaboratorySection), laboratoryKeys()))
                                          : TLaboratory{};
        TRunCertificate maker(FFolder ? FFolder() : QString(), record.Printer, lab);
        // What was written is kept whichever way the steps ended.
        try {
            TCertificateFiles files = maker.make(record);
            FReport = maker.lastReport();
            return files;
        } catch (...) {
            FReport = maker.lastReport();
            throw;
        }
    }
    TCertificateReport lastReport() const override { return FReport; }

private:
    std::function<QString()> FFolder;
    const TGlobalData* FSettings;
    TCertificateReport FReport;
};

} // namespace

QStringList DefaultPrinters() {
    return cupsPrinters();
}

std::shared_ptr<ICalibrationCertificate> DefaultCertificateMaker(std::function<QString()> folder,
                                                                 const TGlobalData* settings) {
    return std::make_shared<TWindowCertificate>(std::move(folder), settings);
}

} // namespace pyralo
