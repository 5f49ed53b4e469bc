#include "AtomicReplace.h"

#include "RegistrationExport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pyralo {

namespace {

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

QString SystemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

[[noreturn]] void Refuse(const QString& target, const QString& why) {
    throw EExportError(QStringLiteral("Cannot write \"%1\": %2").arg(target, why));
}

// The kernel's protected_symlinks rule, with root counted as trusted too: a link
// made by someone else in a sticky world-writable folder (/tmp) is a trap.
void CheckLinkMayBeFollowed(const QString& target, const struct stat& link) {
    if (link.st_uid != ::geteuid() && link.st_uid != 0)
        Refuse(target, QStringLiteral("it is a symbolic link of another user"));
    struct stat folder {};
    const QString folderPath = QFileInfo(target).absolutePath();
    if (::stat(Native(folderPath).constData(), &folder) != 0)
        Refuse(target, SystemError(errno));
    if ((folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH))
        Refuse(target, QStringLiteral("it is a symbolic link in a folder anyone may write to"));
}

mode_t DefaultNewFileMode() {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return 0666 & ~mask;
}

void SyncFile(const QString& path, const QString& target) {
    const int fd = ::open(Native(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        Refuse(target, SystemError(error));
    }
    ::close(fd);
}

} // namespace

TExportTarget ResolveExportTarget(const QString& Target) {
    TExportTarget result;
    QString path = QFileInfo(Target).absoluteFilePath();
    struct stat node {};
    if (::lstat(Native(path).constData(), &node) == 0 && S_ISLNK(node.st_mode)) {
        CheckLinkMayBeFollowed(Target, node);
        // Links to links are resolved in one go; the final file must exist.
        const QString real = QFileInfo(path).canonicalFilePath();
        if (real.isEmpty())
            Refuse(Target, QStringLiteral("it is a symbolic link to nothing"));
        path = real;
    }
    result.Path = path;
    if (::stat(Native(path).constData(), &node) != 0) {
        if (errno != ENOENT)
            Refuse(Target, SystemError(errno));
        return result; // a new file
    }
    if (S_ISDIR(node.st_mode))
        Refuse(Target, QStringLiteral("a folder of that name is in the way"));
    if (!S_ISREG(node.st_mode))
        Refuse(Target, QStringLiteral("it is not a regular file"));
    result.Exists = true;
    result.Mode = node.st_mode & 07777;
    result.Owner = node.st_uid;
    result.Group = node.st_gid;
    return result;
}

void ReplaceFileAtomically(const QString& Target,
                           const std::function<void(const QString&)>& WriteTo) {
    const TExportTarget target = ResolveExportTarget(Target);
    const QFileInfo real(target.Path);
    QTemporaryFile temp(real.absolutePath() + QStringLiteral("/.") + real.fileName() +
                        QStringLiteral(".XXXXXX"));
    if (!temp.open())
        throw EExportError(
            QStringLiteral("Cannot create a file in \"%1\": %2")
                .arg(QDir::toNativeSeparators(real.absolutePath()), temp.errorString()));
    const QString tempPath = temp.fileName();
    // A new file gets the usual permissions, a replaced one keeps its own; the
    // owner and group too where the system allows (as root).
    if (target.Exists && ::geteuid() == 0 &&
        ::fchown(temp.handle(), target.Owner, target.Group) != 0)
        Refuse(Target, SystemError(errno));
    if (::fchmod(temp.handle(), target.Exists ? target.Mode : DefaultNewFileMode()) != 0)
        Refuse(Target, SystemError(errno));
    temp.close();

    WriteTo(tempPath); // the temporary file goes with `temp` if this throws

    // The new content is on disk before it takes the old one's name.
    SyncFile(tempPath, Target);
    if (std::rename(Native(tempPath).constData(), Native(target.Path).constData()) != 0)
        Refuse(Target, SystemError(errno));
    temp.setAutoRemove(false); // it is the target now
}

} // namespace pyralo
