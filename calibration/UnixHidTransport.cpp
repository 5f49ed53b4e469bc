#include "HidTransport.h"

#include "Mcp2210Codes.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace pyralo {

namespace {

class TUnixHidTransport : public IHidTransport {
public:
    explicit TUnixHidTransport(int fd) : FFd(fd) {}
    ~TUnixHidTransport() override { ::close(FFd); }

    int Write(const THidReport& report) override {
        ssize_t n;
        do
            n = ::send(FFd, report.data(), report.size(), MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        return n < 0 ? -1 : static_cast<int>(n);
    }

    int Read(THidReport& report, int timeoutMs) override {
        pollfd p{FFd, POLLIN, 0};
        int ready;
        do
            ready = ::poll(&p, 1, timeoutMs);
        while (ready < 0 && errno == EINTR);
        if (ready < 0)
            return -1;
        if (ready == 0)
            return 0;
        const ssize_t n = ::recv(FFd, report.data(), report.size(), 0);
        // 0 is the peer gone: an I/O error, not a time-out.
        return n <= 0 ? -1 : static_cast<int>(n);
    }

private:
    int FFd;
};

} // namespace

std::unique_ptr<IHidTransport> OpenUnixHidTransport(const QString& path, int& error) {
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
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
        const int cause = errno;
        ::close(fd);
        error = (cause == ENOENT || cause == ECONNREFUSED) ? mcp2210::E_ERR_NO_SUCH_INDEX : mcp2210::E_ERR_OPEN_DEV_ERROR;
        return nullptr;
    }
    error = mcp2210::E_SUCCESS;
    return std::make_unique<TUnixHidTransport>(fd);
}

} // namespace pyralo
