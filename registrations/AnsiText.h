// Text for files that users open with Windows tools: Windows-1252 bytes.
#pragma once

#include <QByteArray>
#include <QString>

namespace pyralo {

// Characters Windows-1252 cannot hold become '?', as the instrument's text fields do.
QByteArray ToWindows1252(const QString& text);
void AppendWindows1252(QByteArray& out, const QString& text);

} // namespace pyralo
