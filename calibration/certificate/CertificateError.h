// The one error type of the certificate steps; its text is shown to the operator.
#pragma once

#include <QString>

#include <stdexcept>

namespace pyralo {

class ECertificateError : public std::runtime_error {
public:
    explicit ECertificateError(const QString& message)
        : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

} // namespace pyralo
