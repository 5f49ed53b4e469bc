#include "AtomicReplace.h"

#include "RegistrationExport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace pyralo {

void ReplaceFileAtomically(const QString& Target,
                           const std::function<void(const QString&)>& WriteTo) {
    const QFileInfo target(Target);
    if (target.isDir())
        throw EExportError(QStringLiteral("Cannot write \"%1\": a folder of that name is in the way")
                               .arg(Target));
    QTemporaryFile temp(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                        QStringLiteral(".XXXXXX"));
    if (!temp.open())
        throw EExportError(
            QStringLiteral("Cannot create a file in \"%1\": %2")
                .arg(QDir::toNativeSeparators(target.absolutePath()), temp.errorString()));
    const QString tempPath = temp.fileName();
    temp.close();

    WriteTo(tempPath); // the temporary file goes with `temp` if this throws

    // A new file gets the usual permissions, a replaced one keeps its own.
    QFile::setPermissions(tempPath, target.exists()
                                        ? target.permissions()
                                        : QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ReadGroup | QFileDevice::ReadOther);
    if (std::rename(QFile::encodeName(tempPath).constData(),
                    QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
        const int error = errno;
        throw EExportError(QStringLiteral("Cannot write \"%1\": %2")
                               .arg(Target, QString::fromLocal8Bit(std::strerror(error))));
    }
    temp.setAutoRemove(false); // it is the target now
}

} // namespace pyralo
