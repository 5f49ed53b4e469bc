/*
 * Reads one file on behalf of callers that grant rights from it and sorts the outcome into
 * trusted, missing or refused. ReadAdministratorFile opens the folder, checks it, opens the file
 * relative to that descriptor, checks it in turn and only then reads. Each check works on an open
 * descriptor rather than on a path, so a rename in between cannot swap the node being judged.
 * Failures come back as a state with a reason, which WarnIfRefused can log.
 */
#include "AdministratorFile.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pyralo {

namespace {

Q_LOGGING_CATEGORY(lcAdministratorFile, "pyralo.settings")

class TFd {
public:
    explicit TFd(int fd) : FFd(fd) {}
    // A failed open leaves a negative descriptor here, and there is then nothing to close.
    ~TFd() {
        if (FFd >= 0)
            ::close(FFd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int get() const { return FFd; }

private:
    int FFd;
};

// Empty when the node may be trusted, else the reason it may not.
QString CheckOwnerAndMode(const struct stat& node, const QString& name, uid_t trustedOwner) {
    if (node.st_uid != trustedOwner)
        return QStringLiteral("%1 is owned by user %2, not by %3")
            .arg(name)
            .arg(node.st_uid)
            .arg(trustedOwner == 0 ? QStringLiteral("root") : QString::number(trustedOwner));
    // Mode 0644 passes; 0664 has the group write bit set and is refused, even when the owner is
    // right.
    if (node.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral("%1 is writable by group or others").arg(name);
    return {};
}

TAdministratorFile Refused(TAdministratorFile file, QString reason) {
    file.State = TAdministratorFile::asRefused;
    file.Reason = std::move(reason);
    return file;
}

QString SystemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

TAdministratorFile ReadAdministratorFile(const QString& path, uid_t trustedOwner) {
    TAdministratorFile file;
    file.Path = path;
    const QFileInfo info(path);
    const QString folder = info.absolutePath();

    // The folder is opened first and the file inside it by name, so both checks
    // apply to the very nodes the content is read from.
    const TFd dir(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A missing folder means a missing file, which is the state the result starts with. Any other
    // error is a refusal, so the caller can tell "not set up" from "set up but unusable".
    if (dir.get() < 0)
        return errno == ENOENT ? file : Refused(file, QStringLiteral("%1: %2").arg(folder, SystemError(errno)));
    struct stat dirStat {};
    if (::fstat(dir.get(), &dirStat) != 0)
        return Refused(file, QStringLiteral("%1: %2").arg(folder, SystemError(errno)));
    if (const QString why = CheckOwnerAndMode(dirStat, QStringLiteral("the folder ") + folder, trustedOwner);
        !why.isEmpty())
        return Refused(file, why);

    // O_NOFOLLOW makes a symbolic link as the last component fail with ELOOP. O_NONBLOCK keeps the
    // open from waiting on a FIFO without a writer; the regular file check below then turns it
    // down.
    const TFd fd(::openat(dir.get(), QFile::encodeName(info.fileName()).constData(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return file;
        if (errno == ELOOP)
            return Refused(file, QStringLiteral("%1 is a symbolic link").arg(path));
        return Refused(file, QStringLiteral("%1: %2").arg(path, SystemError(errno)));
    }
    struct stat fileStat {};
    if (::fstat(fd.get(), &fileStat) != 0)
        return Refused(file, QStringLiteral("%1: %2").arg(path, SystemError(errno)));
    if (!S_ISREG(fileStat.st_mode))
        return Refused(file, QStringLiteral("%1 is not a regular file").arg(path));
    if (const QString why = CheckOwnerAndMode(fileStat, path, trustedOwner); !why.isEmpty())
        return Refused(file, why);
    // The limit is inclusive: a file of exactly 1048576 bytes is still read.
    if (fileStat.st_size > MaxAdministratorFileSize)
        return Refused(file, QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(MaxAdministratorFileSize));

    QByteArray content(static_cast<qsizetype>(fileStat.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    // A read may deliver less than asked for, so the loop goes on until the size taken from fstat
    // is reached.
    while (done < content.size()) {
        const ssize_t got = ::read(fd.get(), content.data() + done, static_cast<size_t>(content.size() - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return Refused(file, QStringLiteral("%1: %2").arg(path, SystemError(errno)));
        if (got == 0)
            break;
        done += got;
    }
    // The buffer starts uninitialized, so a file that shrank must lose its unfilled tail: with 100
    // bytes expected and 60 read before the end, 60 remain.
    content.truncate(done);
    file.State = TAdministratorFile::asTrusted;
    file.Content = std::move(content);
    return file;
}

void WarnIfRefused(const TAdministratorFile& file, const QString& consequence) {
    if (file.State == TAdministratorFile::asRefused)
        qCWarning(lcAdministratorFile).noquote() << "Ignoring" << file.Path << "-" << file.Reason + ";" << consequence;
}

} // namespace pyralo
