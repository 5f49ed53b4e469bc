#include "CertificateFile.h"

#include "AtomicReplace.h"
#include "CertificateError.h"
#include "RegistrationExport.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace pyralo {

namespace {

[[noreturn]] void cannotWrite(const QString& path, int error) {
    throw ECertificateError(
        QStringLiteral("Cannot write \"%1\": %2")
            .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(error))));
}

// With the system's own calls: a write the disk cuts short is followed by one
// that fails with the reason, where QFile reports the short write as "Unknown
// error".
void writeAll(const QString& temp, const QString& shown, const QByteArray& bytes) {
    const int fd = ::open(QFile::encodeName(temp).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        cannotWrite(shown, errno);
    const char* at = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, at, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            ::close(fd);
            cannotWrite(shown, error);
        }
        at += n;
        left -= n;
    }
    if (::close(fd) != 0 && errno != EINTR)
        cannotWrite(shown, errno);
}

} // namespace

void writeCertificateFile(const QString& path, const QByteArray& bytes) {
    try {
        ReplaceFileAtomically(path, [&](const QString& temp) { writeAll(temp, path, bytes); });
    } catch (const EExportError& e) {
        throw ECertificateError(QString::fromUtf8(e.what()));
    }
}

} // namespace pyralo
