#include "CertificateMaker.h"

namespace pyralo {

QStringList DefaultPrinters() { return {}; }

std::shared_ptr<ICalibrationCertificate> DefaultCertificateMaker(std::function<QString()>) { return nullptr; }

} // namespace pyralo
