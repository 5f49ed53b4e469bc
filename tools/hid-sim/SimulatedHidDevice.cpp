/*
 * Plays a HID device whose open handles are socket connections served by one background thread.
 * Start writes the identity, opens the listener and a stop pipe, and launches Serve, which accepts
 * clients and stores what they send. SendReport and the waiting methods run on the caller's
 * thread, so FClients and FReceived are guarded by FLock. Unplug wakes Serve through the pipe,
 * joins it, and then releases descriptors and files.
 */
#include "SimulatedHidDevice.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace pyralo {

namespace {

// The condition is tested before the clock, so a timeout of 0 still gets one look. Each condition
// takes FLock for itself and the sleep holds no lock, which lets Serve make progress between
// looks.
template <typename Condition>
bool PollFor(Condition condition, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace

TSimulatedHidDevice::TSimulatedHidDevice(THidIdentity identity) : FIdentity(std::move(identity)) {}

TSimulatedHidDevice::~TSimulatedHidDevice() { Unplug(); }

void TSimulatedHidDevice::Start(const QString& path) {
    // Starting a running device is a restart: the old thread, handles and files go first. Reports
    // already in FReceived are kept.
    Unplug();
    // Written before the socket listens, so a client that can connect finds the identity in place.
    if (!SaveUnixHidIdentity(path, FIdentity))
        throw std::runtime_error("cannot write the identity beside " + path.toStdString());
    FListenFd = ListenUnixHidSocket(path, 8);
    if (::pipe2(FStopFd, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make a pipe");
    FPath = path;
    FThread = std::thread([this] { Serve(); });
}

void TSimulatedHidDevice::Unplug() {
    // The byte makes poll return in Serve, which tests the stop pipe first. Joining before
    // anything is closed keeps Serve from polling a descriptor that has been closed and reused.
    // The joinable test and the -1 values allow a second call, such as the destructor's.
    if (FThread.joinable()) {
        const char stop = 'x';
        [[maybe_unused]] const ssize_t n = ::write(FStopFd[1], &stop, 1);
        FThread.join();
    }
    CloseAll();
    for (int& fd : FStopFd)
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    if (FListenFd >= 0) {
        ::close(FListenFd);
        FListenFd = -1;
    }
    if (!FPath.isEmpty()) {
        ::unlink(QFile::encodeName(FPath).constData());
        QFile::remove(UnixHidIdentityPath(FPath));
    }
}

void TSimulatedHidDevice::CloseAll() {
    std::lock_guard lock(FLock);
    for (const int fd : FClients)
        ::close(fd);
    FClients.clear();
}

void TSimulatedHidDevice::Serve() {
    for (;;) {
        // Rebuilt each round because clients come and go. Slots 0 and 1 are the stop pipe and the
        // listener; clients start at 2.
        std::vector<pollfd> fds{{FStopFd[0], POLLIN, 0}, {FListenFd, POLLIN, 0}};
        {
            // Held only for the copy. Keeping it during the endless poll would block SendReport
            // and the other methods.
            std::lock_guard lock(FLock);
            for (const int fd : FClients)
                fds.push_back({fd, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[0].revents)
            return;
        if (fds[1].revents) {
            const int client = ::accept4(FListenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                // A handle that stops reading must not stall the device for long.
                const timeval limit{2, 0};
                ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
                std::lock_guard lock(FLock);
                FClients.push_back(client);
            }
        }
        // A client accepted in this round is not in fds yet; it is first polled in the next one.
        for (size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            std::vector<uint8_t> report(256);
            const ssize_t n = ::recv(fds[i].fd, report.data(), report.size(), MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            std::lock_guard lock(FLock);
            // A result of 0 is how recv reports a closed peer. Closing and erasing under one lock
            // keeps SendReport from using a dead descriptor.
            if (n <= 0) {
                ::close(fds[i].fd);
                std::erase(FClients, fds[i].fd);
                continue;
            }
            report.resize(static_cast<size_t>(n));
            FReceived.push_back(std::move(report));
        }
    }
}

int TSimulatedHidDevice::SendReport(const std::vector<uint8_t>& report) {
    std::lock_guard lock(FLock);
    int reached = 0;
    // A handle counts only when the whole report went out. MSG_NOSIGNAL turns a vanished peer into
    // an error instead of a SIGPIPE. The lock is held throughout, so a stalled reader can hold up
    // Serve and the other methods until its send limit of 2 s.
    for (const int fd : FClients)
        if (::send(fd, report.data(), report.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(report.size()))
            ++reached;
    return reached;
}

int TSimulatedHidDevice::OpenHandles() const {
    std::lock_guard lock(FLock);
    return static_cast<int>(FClients.size());
}

std::vector<std::vector<uint8_t>> TSimulatedHidDevice::Received() const {
    std::lock_guard lock(FLock);
    return FReceived;
}

bool TSimulatedHidDevice::WaitForOpenHandles(int count, int timeoutMs) const {
    // Waits for exactly this number; more handles than count do not satisfy it, unlike
    // WaitForReceived.
    return PollFor([&] { return OpenHandles() == count; }, timeoutMs);
}

bool TSimulatedHidDevice::WaitUntilAllRead(int timeoutMs) const {
    // With no handle open this is true at once. A handle whose queue cannot be queried counts as
    // unread.
    return PollFor(
        [&] {
            std::lock_guard lock(FLock);
            for (const int fd : FClients) {
                // On a Unix socket: what was sent and the peer has not yet received.
                int pending = 0;
                if (::ioctl(fd, SIOCOUTQ, &pending) != 0 || pending > 0)
                    return false;
            }
            return true;
        },
        timeoutMs);
}

bool TSimulatedHidDevice::WaitForReceived(size_t count, int timeoutMs) const {
    return PollFor([&] { return Received().size() >= count; }, timeoutMs);
}

} // namespace pyralo
