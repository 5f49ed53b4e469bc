#include "PosixSerialPort.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace pyralo {

namespace {

constexpr char LockFolder[] = "/var/lock";

int64_t monotonicMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Up to limit bytes of a small system file, or nothing.
std::string readSmallFile(const char* path, size_t limit, int* error = nullptr) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = errno;
        return {};
    }
    std::string text(limit, '\0');
    const ssize_t n = ::read(fd, text.data(), limit);
    ::close(fd);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
}

std::string baseName(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// The name QLockFile gives a process: its program file's name, or "/ERROR/"
// where that cannot be read (the process is gone, or is another user's).
std::string programNameOf(const std::string& pid) {
    char path[PATH_MAX];
    const ssize_t n = ::readlink(("/proc/" + pid + "/exe").c_str(), path, sizeof path - 1);
    if (n <= 0)
        return "/ERROR/";
    std::string full(path, static_cast<size_t>(n));
    if (full.ends_with(" (deleted)"))
        full.resize(full.size() - 10);
    return baseName(full);
}

std::string hostName() {
    utsname u{};
    return ::uname(&u) == 0 ? u.nodename : "";
}

std::string machineId() {
    int error = 0;
    std::string machine = readSmallFile("/var/lib/dbus/machine-id", 32, &error);
    if (machine.empty() && error == ENOENT)
        machine = readSmallFile("/etc/machine-id", 32);
    return machine;
}

std::string bootId() {
    std::string boot = readSmallFile("/proc/sys/kernel/random/boot_id", 36);
    return boot.size() == 36 ? boot : std::string();
}

// What QLockFile writes, so that a Qt program finding the lock reads it as held
// by a live process (and as stale once this one is gone): the process id, the
// program's name, the host name, the machine's and the boot's identities.
std::string lockFileContent() {
    return std::to_string(::getpid()) + '\n' + programNameOf("self") + '\n' + hostName() + '\n' +
           machineId() + '\n' + bootId() + '\n';
}

// QLockFile's rule for a lock it finds: stale when its process is gone (on this
// machine, since this boot), or when it is older than 30 s and cannot be read.
bool isApparentlyStale(const std::string& path) {
    const std::string content = readSmallFile(path.c_str(), 4096);
    std::vector<std::string> lines;
    size_t start = 0;
    while (lines.size() < 5 && start < content.size()) {
        const size_t end = std::min(content.find('\n', start), content.size());
        lines.push_back(content.substr(start, end - start));
        start = end + 1;
    }
    lines.resize(5);
    const std::string& pid = lines[0];
    const bool pidOk = !pid.empty() && pid.size() < 19 &&
                       pid.find_first_not_of("0123456789") == std::string::npos &&
                       std::stoll(pid) > 0;
    if (pidOk) {
        bool sameHost = lines[2].empty() || lines[2] == hostName();
        if (const std::string ours = machineId(); !lines[3].empty() && !ours.empty())
            sameHost = lines[3] == ours;
        if (sameHost) {
            if (!lines[4].empty() && lines[4] != bootId())
                return true;
            const bool gone = ::kill(static_cast<pid_t>(std::stoll(pid)), 0) == -1 && errno == ESRCH;
            if (gone || programNameOf(pid) != baseName(lines[1]))
                return true;
        }
    }
    struct stat node {};
    if (::stat(path.c_str(), &node) != 0)
        return false;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const int64_t ageMs = (static_cast<int64_t>(now.tv_sec) - node.st_mtim.tv_sec) * 1000 +
                          (now.tv_nsec - node.st_mtim.tv_nsec) / 1000000;
    return std::llabs(ageMs) > 30000;
}

// Creates the lock file and holds it (flock), as QLockFile does; -1 when it exists.
int createLock(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    // Held for as long as the port is open, so that nobody removes the file as
    // stale meanwhile.
    ::flock(fd, LOCK_EX | LOCK_NB);
    const std::string content = lockFileContent();
    if (::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
        ::unlink(path.c_str());
        ::close(fd);
        return -1;
    }
    ::fdatasync(fd);
    return fd;
}

// A stale lock is removed as QLockFile removes one: under a second lock file
// (".rmlock") against another remover, and only when nobody holds it (flock).
bool removeStaleLock(const std::string& path) {
    const std::string guard = path + ".rmlock";
    const int guardFd = createLock(guard);
    if (guardFd < 0)
        return false;
    bool removed = false;
    if (isApparentlyStale(path)) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0) {
            removed = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(path.c_str()) == 0;
            ::close(fd);
        }
    }
    ::unlink(guard.c_str());
    ::close(guardFd);
    return removed;
}

// Raw 8N1 at 460800 baud, no flow control, reads that never block: the
// settings QSerialPort leaves on the tty for the Qt link.
termios linkSettings(termios t) {
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8;
    t.c_iflag &= ~(PARMRK | INPCK | IXON | IXOFF | IXANY);
    t.c_iflag |= IGNPAR;
    t.c_cc[VTIME] = 0;
    t.c_cc[VMIN] = 0;
    ::cfsetispeed(&t, B460800);
    ::cfsetospeed(&t, B460800);
    return t;
}

} // namespace

std::optional<std::string> SerialPortLockPath(const std::string& systemLocation) {
    std::string name =
        systemLocation.starts_with("/dev/") ? systemLocation.substr(5) : systemLocation;
    for (char& c : name)
        if (c == '/')
            c = '_';
    const std::string path = std::string(LockFolder) + "/LCK.." + name;
    if (::access(LockFolder, R_OK) != 0)
        return std::nullopt;
    if (::access(path.c_str(), F_OK) != 0 && ::access(LockFolder, W_OK) != 0)
        return std::nullopt;
    return path;
}

bool RequestLowLatency(int fd, const std::string& devicePath) {
    bool done = false;
    if (fd >= 0) {
        serial_struct ss{};
        if (::ioctl(fd, TIOCGSERIAL, &ss) == 0) {
            ss.flags |= ASYNC_LOW_LATENCY;
            done = ::ioctl(fd, TIOCSSERIAL, &ss) == 0;
        }
    }
    // The ftdi_sio driver also exposes the timer itself; writing needs root or a
    // udev rule, so failure here is expected and silent.
    char* canonical = ::realpath(devicePath.c_str(), nullptr);
    if (!canonical)
        return done;
    const std::string full = canonical;
    std::free(canonical);
    const std::string name = full.substr(full.rfind('/') + 1);
    if (name.empty())
        return done;
    const std::string timer = "/sys/bus/usb-serial/devices/" + name + "/latency_timer";
    const int timerFd = ::open(timer.c_str(), O_WRONLY | O_CLOEXEC);
    if (timerFd >= 0) {
        done = ::write(timerFd, "1", 1) == 1 || done;
        ::close(timerFd);
    }
    return done;
}

std::unique_ptr<TPosixSerialPort> TPosixSerialPort::Open(const std::string& path) {
    const std::optional<std::string> lockPath = SerialPortLockPath(path);
    if (!lockPath)
        return nullptr;
    std::unique_ptr<TPosixSerialPort> port(new TPosixSerialPort(*lockPath));
    // Taken first, as QSerialPort takes it: a port in use by the window (or
    // another script) is left alone before its tty is even opened; a lock its
    // holder left behind (killed) is taken over, as Qt takes it over.
    port->FLockFd = createLock(*lockPath);
    if (port->FLockFd < 0 && errno == EEXIST && isApparentlyStale(*lockPath) &&
        removeStaleLock(*lockPath))
        port->FLockFd = createLock(*lockPath);
    if (port->FLockFd < 0)
        return nullptr;

    port->FFd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (port->FFd < 0)
        return nullptr;
    ::ioctl(port->FFd, TIOCEXCL);
    if (::tcgetattr(port->FFd, &port->FFound) != 0) {
        ::close(port->FFd);
        port->FFd = -1;
        return nullptr;
    }
    const termios settings = linkSettings(port->FFound);
    if (::tcsetattr(port->FFd, TCSANOW, &settings) != 0)
        return nullptr;
    // A pseudo-terminal has no modem lines: these fail there, as in QSerialPort.
    const int dtr = TIOCM_DTR;
    const int rts = TIOCM_RTS;
    ::ioctl(port->FFd, TIOCMBIS, &dtr);
    ::ioctl(port->FFd, TIOCMBIS, &rts);
    RequestLowLatency(port->FFd, path);
    return port;
}

TPosixSerialPort::~TPosixSerialPort() {
    CloseTty();
    if (FLockFd >= 0) {
        // Removed while still held, so no other program sees it half gone.
        ::unlink(FLockPath.c_str());
        ::close(FLockFd);
    }
}

void TPosixSerialPort::CloseTty() {
    if (FFd < 0)
        return;
    ::tcsetattr(FFd, TCSANOW, &FFound);
    ::ioctl(FFd, TIOCNXCL);
    ::close(FFd);
    FFd = -1;
}

void TPosixSerialPort::Lost() {
    CloseTty();
    FStopWaiting = true;
    if (OnLost)
        OnLost();
}

bool TPosixSerialPort::Send(std::span<const uint8_t> bytes) {
    if (FFd < 0)
        return false;
    size_t done = 0;
    const int64_t giveUp = monotonicMs() + 1000;
    while (done < bytes.size()) {
        const ssize_t n = ::write(FFd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN && monotonicMs() < giveUp) {
            pollfd out{FFd, POLLOUT, 0};
            ::poll(&out, 1, 100);
        } else if (n < 0 && (errno == EIO || errno == EBADF)) {
            // The port went away; the request counts as sent, its reply never comes,
            // as on the Qt link, which learns of it only after writing.
            Lost();
            return true;
        } else {
            // A line that does not drain: the request is lost on it and times out.
            return true;
        }
    }
    return true;
}

void TPosixSerialPort::Wait(uint32_t ms) {
    FStopWaiting = false;
    const int64_t end = monotonicMs() + ms;
    uint8_t chunk[4096];
    while (!FStopWaiting && FFd >= 0) {
        const int64_t left = end - monotonicMs();
        if (left <= 0)
            return;
        pollfd in{FFd, POLLIN, 0};
        const int ready = ::poll(&in, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            Lost();
            return;
        }
        if (ready == 0)
            continue;
        // Everything that is there. With VMIN and VTIME 0 a read of an empty tty
        // gives 0 bytes, not EAGAIN: only beside a hang-up is that the end. A
        // pseudo-terminal whose other end closed reads as EIO.
        const bool hungUp = in.revents & (POLLHUP | POLLERR | POLLNVAL);
        for (;;) {
            const ssize_t n = ::read(FFd, chunk, sizeof chunk);
            if (n > 0) {
                if (FSession)
                    FSession->Receive(std::span(chunk, static_cast<size_t>(n)));
                if (static_cast<size_t>(n) == sizeof chunk || hungUp)
                    continue;
                break;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (!hungUp && (n == 0 || errno == EAGAIN))
                break;
            Lost();
            return;
        }
    }
}

} // namespace pyralo
