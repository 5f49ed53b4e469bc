/*
 * Creates a pseudo-terminal pair and plays the device on its master end. FNotifier wakes
 * onReadable, which feeds FReceiver; the OnBlock callback set in the constructor then passes each
 * reply through sendBlock, Frame and sendRaw. Reading depends on a running Qt event loop, while
 * sendRaw writes directly. hangUp ends both directions by setting FMaster to -1.
 */
#include "PtyPeer.h"

#include "PseudoTerminal.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace pyralo::test {

Bytes Frame(const Bytes& block) {
    TBlockBuffer out{};
    const size_t n = EncodeFrame(block, out);
    return Bytes(out.begin(), out.begin() + static_cast<long>(n));
}

TPtyPeer::TPtyPeer() {
    // A number another process still holds a serial-port lock for is passed
    // over (the pair stays open until a free one is found).
    std::vector<int> held;
    for (int tries = 0;; ++tries) {
        FMaster = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        // Tries 0 to 15 can each set a locked pair aside; try 16 is kept even if its lock is held,
        // so the search ends.
        if (FMaster < 0 || tries == 16 || !SerialPortLockHeld(QString::fromLocal8Bit(ptsname(FMaster))))
            break;
        held.push_back(FMaster);
    }
    for (const int fd : held)
        ::close(fd);
    if (FMaster < 0 || grantpt(FMaster) != 0 || unlockpt(FMaster) != 0)
        throw std::runtime_error("cannot create a pseudo-terminal");
    FPath = QString::fromLocal8Bit(ptsname(FMaster));
    // Raw mode before anything is written: ETX would otherwise be an interrupt.
    FSlaveKeepAlive = ::open(ptsname(FMaster), O_RDWR | O_NOCTTY);
    termios t{};
    tcgetattr(FSlaveKeepAlive, &t);
    cfmakeraw(&t);
    tcsetattr(FSlaveKeepAlive, TCSANOW, &t);
    FNotifier = new QSocketNotifier(FMaster, QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &TPtyPeer::onReadable);
    FReceiver.OnBlock = [this](const TBlockBuffer& b, int count) {
        Bytes request(b.begin(), b.begin() + count);
        // Stored before Responder runs, so a Responder that looks at Requests finds the current
        // request last.
        Requests.push_back(request);
        if (Responder)
            if (auto reply = Responder(request))
                sendBlock(*reply);
    };
}

TPtyPeer::~TPtyPeer() { hangUp(); }

void TPtyPeer::hangUp() {
    // The notifier is silenced before its descriptor is closed. The -1 values make a second call,
    // such as the destructor's, harmless.
    if (FNotifier)
        FNotifier->setEnabled(false);
    if (FSlaveKeepAlive >= 0)
        ::close(FSlaveKeepAlive);
    if (FMaster >= 0)
        ::close(FMaster);
    FSlaveKeepAlive = FMaster = -1;
}

void TPtyPeer::sendBlock(const Bytes& block) { sendRaw(Frame(block)); }

void TPtyPeer::sendRaw(const Bytes& bytes) {
    size_t done = 0;
    while (done < bytes.size() && FMaster >= 0) {
        const ssize_t n = ::write(FMaster, bytes.data() + done, bytes.size() - done);
        // A write may take only part: with 4 of 10 bytes accepted, the next starts at offset 4. A
        // full buffer (EAGAIN) is retried at once.
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            return;
    }
}

void TPtyPeer::onReadable() {
    uint8_t buf[4096];
    for (;;) {
        const ssize_t n = ::read(FMaster, buf, sizeof buf);
        // The master is non-blocking, so an empty buffer gives -1 here and ends the loop instead
        // of stalling the test.
        if (n <= 0)
            return;
        FReceiver.HandleBytes(std::span(buf, static_cast<size_t>(n)));
    }
}

} // namespace pyralo::test
