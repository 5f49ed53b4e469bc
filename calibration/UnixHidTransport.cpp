/*
 * Carries HID reports over a local AF_UNIX socket: one function connects to a socket path, the
 * other listens on one. Opening yields a transport that owns two descriptors, the connected socket
 * for the reports and an eventfd that wakes a waiting read when it is cancelled. The socket is
 * SOCK_SEQPACKET, so each send arrives as one record and reports need no framing. Identity data
 * does not travel over the socket; it is loaded by path at each request.
 */
#include "HidTransport.h"

#include "Mcp2210Codes.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace pyralo {

namespace {

class TUnixHidTransport : public IHidTransport {
public:
    TUnixHidTransport(int fd, int cancelFd, QString path) : FFd(fd), FCancelFd(cancelFd), FPath(std::move(path)) {}
    ~TUnixHidTransport() override {
        ::close(FFd);
        ::close(FCancelFd);
    }

    int Write(const THidReport& report) override { return WriteReport(report.data(), report.size()); }

    int Read(THidReport& report, int timeoutMs) override {
        const int n = ReadReport(report.data(), report.size(), timeoutMs);
        // This form has no code for a cancel, so a cancelled read looks like an I/O error; a
        // time-out stays 0.
        return n == HidReadCancelled ? -1 : n;
    }

    int WriteReport(const uint8_t* data, size_t size) override {
        // MSG_NOSIGNAL turns a vanished peer into an error return; without it the default SIGPIPE
        // would end the process.
        ssize_t n;
        do
            n = ::send(FFd, data, size, MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        return n < 0 ? -1 : static_cast<int>(n);
    }

    int ReadReport(uint8_t* data, size_t size, int timeoutMs) override {
        // The cancel event stays signalled, so a cancelled reader never blocks again.
        pollfd p[2] = {{FFd, POLLIN, 0}, {FCancelFd, POLLIN, 0}};
        int ready;
        do
            ready = ::poll(p, 2, timeoutMs);
        while (ready < 0 && errno == EINTR);
        if (ready < 0)
            return -1;
        // Tested before the time-out and the socket, so a cancel wins even when a report is
        // already waiting.
        if (p[1].revents)
            return HidReadCancelled;
        if (ready == 0)
            return 0;
        ssize_t n;
        do
            n = ::recv(FFd, data, size, 0);
        while (n < 0 && errno == EINTR);
        // 0 is the peer gone: an I/O error, not a time-out.
        return n <= 0 ? -1 : static_cast<int>(n);
    }

    void CancelRead() override {
        // Adds 1 to the event counter. Nothing in this class reads it back, so a cancel holds for
        // the life of the transport.
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(FCancelFd, &one, sizeof one);
    }

    std::optional<THidAttributes> Attributes() override {
        const auto identity = LoadUnixHidIdentity(FPath);
        if (!identity)
            return std::nullopt;
        return identity->Attributes;
    }

    std::optional<QString> String(THidString which, int index) override {
        const auto identity = LoadUnixHidIdentity(FPath);
        if (!identity)
            return std::nullopt;
        switch (which) {
        case THidString::Manufacturer:
            return identity->Manufacturer;
        case THidString::Product:
            return identity->Product;
        case THidString::SerialNumber:
            return identity->SerialNumber;
        case THidString::Indexed:
            if (const auto found = identity->Indexed.find(index); found != identity->Indexed.end())
                return found->second;
            return std::nullopt;
        }
        return std::nullopt;
    }

private:
    int FFd;
    int FCancelFd;
    QString FPath;
};

} // namespace

std::unique_ptr<IHidTransport> OpenUnixHidTransport(const QString& path, int& error) {
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly shorter than the array, so the zeroed sun_path keeps at least one byte as
    // terminator.
    if (name.isEmpty() || static_cast<size_t>(name.size()) >= sizeof address.sun_path) {
        error = mcp2210::E_ERR_DEVICE_NOT_FOUND;
        return nullptr;
    }
    std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = mcp2210::E_ERR_OPEN_DEV_ERROR;
        return nullptr;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // Saved first, because close() may change errno.
        const int cause = errno;
        ::close(fd);
        // ENOENT means no socket file, ECONNREFUSED that nobody listens on it: both are reported
        // as no device there.
        error = (cause == ENOENT || cause == ECONNREFUSED) ? mcp2210::E_ERR_NO_SUCH_INDEX : mcp2210::E_ERR_OPEN_DEV_ERROR;
        return nullptr;
    }
    const int cancelFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (cancelFd < 0) {
        ::close(fd);
        error = mcp2210::E_ERR_OPEN_DEV_ERROR;
        return nullptr;
    }
    error = mcp2210::E_SUCCESS;
    return std::make_unique<TUnixHidTransport>(fd, cancelFd, path);
}

// The caller owns the returned descriptor; failures are thrown. An existing file at the path is
// removed first, since bind() fails when the path is taken.
int ListenUnixHidSocket(const QString& socketPath, int backlog) {
    const QByteArray name = QFile::encodeName(socketPath);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.isEmpty() || static_cast<size_t>(name.size()) >= sizeof address.sun_path)
        throw std::runtime_error("socket path too long");
    std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
    ::unlink(name.constData());
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    // Evaluation stops at the first failing call, so errno below belongs to that call.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, backlog) != 0) {
        const std::string reason = std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("cannot listen on " + socketPath.toStdString() + ": " + reason);
    }
    return fd;
}

} // namespace pyralo
