// The error type of every instrument operation: a message and nothing else.
#pragma once

#include <QString>
#include <stdexcept>

namespace pyralo {

class EConnectionException : public std::runtime_error {
public:
    explicit EConnectionException(const QString& message)
        : std::runtime_error(message.toStdString()), FMessage(message) {}
    const QString& Message() const { return FMessage; }

private:
    QString FMessage;
};

} // namespace pyralo
