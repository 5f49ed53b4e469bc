// Writing one certificate file: complete or not at all. A failed write names
// the file and the system's reason ("No space left on device", "File too
// large"), also when the disk fills up part-way through.
#pragma once

#include <QByteArray>
#include <QString>

namespace pyralo {

// Replaces path with bytes (through a temporary file renamed into place).
// Throws ECertificateError "Cannot write "<path>": <reason>".
void writeCertificateFile(const QString& path, const QByteArray& bytes);

} // namespace pyralo
