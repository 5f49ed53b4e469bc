// Text of the SCPI dialogue with the meter: the display line command, and the
// conversion of a reply into a number. Pure functions, no socket.
#pragma once

#include <QString>

#include <stdexcept>

namespace pyralo {

// A display text the meter cannot show, or a reply that is no reading.
class EAgilentConnectionException : public std::runtime_error {
public:
    explicit EAgilentConnectionException(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString Message() const { return QString::fromUtf8(what()); }
};

// "DISP:WIND2:TEXT:CLEAR" for an empty text, else DISP:WIND2:TEXT "text" with
// embedded quotes doubled as SCPI strings require. A line break would end the
// command early and send the rest as a command of its own: refused.
QString DisplayLineCommand(const QString& text);

// A reply line in volts (amperes, ohms) times 1000. '.' is the decimal separator
// whatever the locale; scientific notation is accepted. Throws
// EAgilentConnectionException for an empty or malformed reply and for the
// meter's overload value (+/-9.9E37), which is no reading.
double ParseMeterReply(const QString& line);

} // namespace pyralo
