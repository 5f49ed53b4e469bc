#include "PseudoTerminal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLockFile>

#include <vector>

namespace pyralo {
namespace {

[[noreturn]] void fail(const char* what) {
    throw EPseudoTerminalError(std::string(what) + ": " + std::strerror(errno));
}

} // namespace

bool SerialPortLockHeld(const QString& devicePath) {
    QString name = devicePath;
    if (name.startsWith(QLatin1String("/dev/")))
        name.remove(0, 5);
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    for (const QString& folder : {QStringLiteral("/var/lock"), QStringLiteral("/etc/locks"),
                                  QStringLiteral("/var/spool/locks"), QStringLiteral("/var/spool/uucp"),
                                  QDir::tempPath()}) {
        const QString path = folder + QStringLiteral("/LCK..") + name;
        if (!QFile::exists(path))
            continue;
        // A lock whose process has gone is stale: taking it removes it. One a
        // live process has held for long is not (the default would call it
        // stale after 30 s and take it away from that process).
        QLockFile lock(path);
        lock.setStaleLockTime(0);
        if (!lock.tryLock(0))
            return true;
        lock.unlock();
    }
    return false;
}

QString TPseudoTerminal::open(const QString& linkPath) {
    close();
    // Pairs whose number another process still holds a lock for stay open until
    // a free one is found, so that the next try gets another number.
    std::vector<int> held;
    for (int tries = 0;; ++tries) {
        FMaster = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (FMaster < 0)
            break;
        char candidate[128] = {};
        if (tries == 16 || ::ptsname_r(FMaster, candidate, sizeof candidate) != 0 ||
            !SerialPortLockHeld(QString::fromLocal8Bit(candidate)))
            break;
        held.push_back(FMaster);
    }
    for (const int fd : held)
        ::close(fd);
    if (FMaster < 0)
        fail("posix_openpt");
    if (::grantpt(FMaster) != 0 || ::unlockpt(FMaster) != 0) {
        const int saved = errno;
        close();
        errno = saved;
        fail("grantpt/unlockpt");
    }
    char name[128] = {};
    if (::ptsname_r(FMaster, name, sizeof name) != 0) {
        const int saved = errno;
        close();
        errno = saved;
        fail("ptsname");
    }
    FSlavePath = QString::fromLocal8Bit(name);
    FSlave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (FSlave < 0) {
        const int saved = errno;
        close();
        errno = saved;
        fail("open pty slave");
    }
    // Raw before the first byte: a cooked line discipline would echo requests
    // back and rewrite CR/LF inside binary frames.
    termios tio{};
    if (::tcgetattr(FSlave, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::cfsetispeed(&tio, B460800);
        ::cfsetospeed(&tio, B460800);
        ::tcsetattr(FSlave, TCSANOW, &tio);
    }
    ::fcntl(FMaster, F_SETFL, ::fcntl(FMaster, F_GETFL) | O_NONBLOCK);
    ::fcntl(FMaster, F_SETFD, FD_CLOEXEC);
    ::fcntl(FSlave, F_SETFD, FD_CLOEXEC);

    if (!linkPath.isEmpty()) {
        const QByteArray link = QFile::encodeName(linkPath);
        ::unlink(link.constData());
        if (::symlink(name, link.constData()) != 0) {
            const int saved = errno;
            close();
            errno = saved;
            fail("symlink");
        }
        FLinkPath = linkPath;
    }
    return FSlavePath;
}

void TPseudoTerminal::close() {
    if (!FLinkPath.isEmpty()) {
        ::unlink(QFile::encodeName(FLinkPath).constData());
        FLinkPath.clear();
    }
    if (FSlave >= 0)
        ::close(FSlave);
    if (FMaster >= 0)
        ::close(FMaster);
    FSlave = FMaster = -1;
    FSlavePath.clear();
}

ptrdiff_t TPseudoTerminal::write(const uint8_t* data, size_t size) {
    if (FMaster < 0)
        return -1;
    const ssize_t n = ::write(FMaster, data, size);
    // A full line or an interrupted call counts as no progress, not as an error, so the caller can
    // try again later.
    if (n < 0)
        return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 0 : -1;
    return n;
}

ptrdiff_t TPseudoTerminal::read(uint8_t* data, size_t size) {
    if (FMaster < 0)
        return -1;
    const ssize_t n = ::read(FMaster, data, size);
    if (n < 0)
        return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 0 : -1;
    return n;
}

} // namespace pyralo
