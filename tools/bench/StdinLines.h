// Control lines on standard input for the bench simulators: each complete,
// non-blank line (trimmed) goes to the handler; end of input stops listening.
#pragma once

#include <QString>

#include <functional>

class QObject;

namespace pyralo {

void ListenToStdinLines(QObject* parent, std::function<void(const QString& line)> handler);

} // namespace pyralo
