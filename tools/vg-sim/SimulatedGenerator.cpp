/*
 * Plays the device side of a HID conversation. A serving thread takes one 64-byte report at a
 * time, decides which injected faults apply, lets the emulated chip work out a reply and sends it.
 * Transfer reports gather bytes until a whole SPI transaction is there, which then drives the
 * converter model; pin, direction and converter changes all end in one recalculation of the output
 * voltage for the bench. Chip, converter and fault state is shared with the callers' threads under
 * one mutex, while the descriptors and the path are set before the thread starts and released
 * after it has ended.
 */
#include "SimulatedGenerator.h"

#include "HidTransport.h"
#include "VGWords.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace pyralo {

namespace {

constexpr uint8_t StatusOk = 0x00;
constexpr uint8_t StatusBusy = 0xF8;
constexpr uint8_t StatusUnknown = 0xF9;
constexpr double FullScaleVolts = 1.61244;

// Report fields are little-endian: bytes 0x40 0x42 read as 0x4240.
uint16_t U16(const TSimReport& r, size_t at) {
    return static_cast<uint16_t>(r[at] | (r[at + 1] << 8));
}
// Stores the low 16 bits of v and drops the rest, so a 32-bit value takes two calls, the second
// with v shifted right by 16.
void PutU16(TSimReport& r, size_t at, uint32_t v) {
    r[at] = static_cast<uint8_t>(v);
    r[at + 1] = static_cast<uint8_t>(v >> 8);
}

} // namespace

// A null bench is replaced by a private one, so UpdateOutput can publish without checking the
// pointer.
TSimulatedGenerator::TSimulatedGenerator(std::shared_ptr<TBenchVoltage> bench)
    : FBench(bench ? std::move(bench) : std::make_shared<TBenchVoltage>()) {}

TSimulatedGenerator::~TSimulatedGenerator() {
    Stop();
}

// Starting again on a running generator ends the old thread first. The new thread comes last
// because Serve reads the descriptors and FPath without the lock.
void TSimulatedGenerator::Start(const QString& path) {
    Stop();
    FListenFd = ListenUnixHidSocket(path, 4);
    if (::pipe2(FStopFd, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make a pipe");
    FPath = path;
    // What the bridge says about itself over USB: the generator's identity and
    // the chip's factory strings.
    THidIdentity identity;
    identity.Attributes = {VG_VENDOR_ID, VG_PRODUCT_ID, 0x0002};
    identity.Manufacturer = QStringLiteral("Microchip Technology Inc.");
    identity.Product = QStringLiteral("MCP2210 USB to SPI Master");
    identity.SerialNumber = QStringLiteral("0000000001");
    SaveUnixHidIdentity(path, identity);
    FThread = std::thread([this] { Serve(); });
}

// Does nothing unless a thread is there to join, so it may be called repeatedly and again by the
// destructor. It must come from another thread than the serving one, which it joins.
void TSimulatedGenerator::Stop() {
    if (!FThread.joinable())
        return;
    const char byte = 1;
    // The byte makes the pipe readable and wakes a poll that has no timeout. Only after the join
    // may the descriptors be closed, since Serve still polls them until then.
    [[maybe_unused]] const ssize_t n = ::write(FStopFd[1], &byte, 1);
    FThread.join();
    ::close(FListenFd);
    ::close(FStopFd[0]);
    ::close(FStopFd[1]);
    FListenFd = FStopFd[0] = FStopFd[1] = -1;
    ::unlink(QFile::encodeName(FPath).constData());
    QFile::remove(UnixHidIdentityPath(FPath));
}

// Serves one client at a time: while one is connected the listening socket is not polled, so a
// further client waits until the first has gone.
void TSimulatedGenerator::Serve() {
    int client = -1;
    bool unplugged = false;
    for (;;) {
        pollfd fds[2] = {{FStopFd[0], POLLIN, 0}, {client >= 0 ? client : FListenFd, POLLIN, 0}};
        // Unplugged: nothing but the stop is listened to any more.
        if (::poll(fds, unplugged ? 1 : 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents)
            break;
        if (unplugged || !fds[1].revents)
            continue;
        if (client < 0) {
            client = ::accept4(FListenFd, nullptr, nullptr, SOCK_CLOEXEC);
            continue;
        }
        TSimReport request{};
        const ssize_t n = ::recv(client, request.data(), request.size(), 0);
        if (n <= 0) {
            ::close(client);
            client = -1;
            continue;
        }
        bool silent, drop, unplug, wrongEcho, shortReport;
        TSimReport answer;
        {
            // One lock covers recording, the fault decision and the state change, so other threads
            // see a request either not at all or fully applied. Sending happens after it is
            // released.
            std::lock_guard lock(FLock);
            // Recorded before any fault is applied, so silenced and dropped requests show up in
            // Requests() too.
            FRequests.push_back(request);
            // Judged before the command runs: the request that switches the output on is still
            // answered normally, and waiting faults begin with the next one.
            const bool armed = !FFaults.AfterOutputOn || FOutputHasBeenOn;
            const bool hit =
                armed && (FFaults.OnlyCommand == 0 || FFaults.OnlyCommand == request[0]);
            silent = hit && FFaults.Silent;
            drop = hit && FFaults.DropConnection;
            wrongEcho = hit && FFaults.WrongEcho;
            shortReport = hit && FFaults.ShortReports;
            // Unplug depends on armed alone; OnlyCommand does not narrow it.
            unplug = armed && FFaults.Unplug;
            // A report shorter than 64 bytes is no command the chip takes; one
            // that never arrives (dropped, unplugged) changes nothing either.
            if (drop || unplug)
                answer = TSimReport{};
            else
                answer = n == static_cast<ssize_t>(request.size()) ? Answer(request, armed)
                                                                   : TSimReport{};
        }
        if (unplug) {
            ::close(client);
            client = -1;
            // The thread stays alive waiting for the stop byte, so Running() remains true until
            // Stop is called.
            unplugged = true;
            ::unlink(QFile::encodeName(FPath).constData());
            QFile::remove(UnixHidIdentityPath(FPath));
            continue;
        }
        if (drop) {
            ::close(client);
            client = -1;
            continue;
        }
        if (wrongEcho)
            answer[0] = static_cast<uint8_t>(request[0] + 1);
        // A silent request has still been carried out; only its reply is withheld. A short reply
        // is the first 32 of the 64 bytes.
        if (!silent)
            ::send(client, answer.data(), shortReport ? answer.size() / 2 : answer.size(),
                   MSG_NOSIGNAL);
    }
    if (client >= 0)
        ::close(client);
}

// Call with FLock held; it changes chip state and must not use the public views, which would lock
// the same mutex again. Replies start zeroed, so the status is 0x00 unless a case sets it.
TSimReport TSimulatedGenerator::Answer(const TSimReport& r, bool faultsArmed) {
    TSimReport a{};
    a[0] = r[0];
    if (const auto fail = FFaults.FailCommand.find(r[0]);
        faultsArmed && fail != FFaults.FailCommand.end()) {
        // Returns before the switch, so a command made to fail leaves the chip as it was.
        a[1] = fail->second;
        return a;
    }
    switch (r[0]) {
    case 0x20: // get chip settings
        std::copy(FDesignation.begin(), FDesignation.end(), a.begin() + 4);
        PutU16(a, 13, FDefaultOutput);
        PutU16(a, 15, FDefaultDirection);
        a[17] = FOtherSettings;
        break;
    case 0x21: // set chip settings: the defaults apply to the pins at once
        std::copy(r.begin() + 4, r.begin() + 13, FDesignation.begin());
        FDefaultOutput = U16(r, 13) & 0x1FF;
        FDefaultDirection = U16(r, 15) & 0x1FF;
        FOtherSettings = r[17];
        FPinValues = FDefaultOutput;
        UpdateOutput();
        break;
    case 0x30: { // set GPIO values: output pins only
        // A direction bit of 1 means input. With direction 0x1FE only GP0 is an output, so writing
        // 0 turns pin values 0x1FF into 0x1FE and leaves the other pins alone.
        const uint16_t outputs = static_cast<uint16_t>(~FDefaultDirection & 0x1FF);
        FPinValues = static_cast<uint16_t>((FPinValues & ~outputs) | (U16(r, 4) & outputs));
        PutU16(a, 4, FPinValues);
        UpdateOutput();
        break;
    }
    case 0x31:
        PutU16(a, 4, FPinValues);
        break;
    case 0x40: // set SPI settings: refused while a transaction runs
        // A finished transaction whose result has not been collected does not block new settings.
        if (!FTransaction.empty() && !FTransactionComplete) {
            a[1] = StatusBusy;
            break;
        }
        FSpi.BitRate = static_cast<uint32_t>(U16(r, 4) | (U16(r, 6) << 16));
        FSpi.IdleCs = U16(r, 8);
        FSpi.ActiveCs = U16(r, 10);
        FSpi.CsToData = U16(r, 12);
        FSpi.DataToCs = U16(r, 14);
        FSpi.DataToData = U16(r, 16);
        FSpi.BytesPerTransaction = U16(r, 18);
        FSpi.Mode = r[20];
        // The reply to a set has the layout of a get and carries the values just stored.
        [[fallthrough]];
    case 0x41:
        PutU16(a, 4, FSpi.BitRate);
        PutU16(a, 6, FSpi.BitRate >> 16);
        PutU16(a, 8, FSpi.IdleCs);
        PutU16(a, 10, FSpi.ActiveCs);
        PutU16(a, 12, FSpi.CsToData);
        PutU16(a, 14, FSpi.DataToCs);
        PutU16(a, 16, FSpi.DataToData);
        PutU16(a, 18, FSpi.BytesPerTransaction);
        a[20] = FSpi.Mode;
        break;
    case 0x42:
        return Transfer(r, faultsArmed);
    case 0x10:
    case 0x11:
        break;
    default:
        a[1] = StatusUnknown;
    }
    return a;
}

// A transaction takes at least two reports: those that bring the bytes, the last answered with
// 0x30, and one more that collects the result with 0x10. With four bytes per transaction, one
// report of four completes it and the next returns length 4.
TSimReport TSimulatedGenerator::Transfer(const TSimReport& r, bool faultsArmed) {
    TSimReport a{};
    a[0] = r[0];
    if (faultsArmed && FFaults.BusyTransfers != 0) {
        // A negative count is not decremented and so stays busy until the faults are replaced.
        if (FFaults.BusyTransfers > 0)
            --FFaults.BusyTransfers;
        a[1] = StatusBusy;
        return a;
    }
    // The length byte comes from the client; the limit of 60 keeps the copy inside the report
    // after its 4-byte header.
    const size_t count = std::min<size_t>(r[1], 60);
    if (FTransactionComplete) {
        // The data of a finished transaction is handed out; the engine is idle again.
        a[1] = StatusOk;
        // The payload of this collecting report is not taken in, so the bytes of a new transaction
        // must come in a later one.
        a[2] = static_cast<uint8_t>(FTransaction.size());
        a[3] = 0x10;
        FTransaction.clear();
        FTransactionComplete = false;
        return a;
    }
    FTransaction.insert(FTransaction.end(), r.begin() + 4,
                        r.begin() + 4 + static_cast<long>(count));
    a[1] = StatusOk;
    a[3] = 0x20;
    if (FTransaction.size() >= FSpi.BytesPerTransaction && FSpi.BytesPerTransaction > 0) {
        // Bytes beyond the configured length are cut off, so the converter sees exactly one
        // transaction.
        FTransaction.resize(FSpi.BytesPerTransaction);
        FTransactionComplete = true;
        TransactionDone();
        a[3] = 0x30;
    }
    return a;
}

void TSimulatedGenerator::TransactionDone() {
    // The converter listens on GP4 (chip select, active low) in SPI mode 1, up to 1 MHz.
    const bool selected = FDesignation[4] == 1 && (FSpi.IdleCs & 0x10) && !(FSpi.ActiveCs & 0x10);
    // The power-up SPI settings (mode 0, 12 MHz) fail this test, so transfers count as rejected
    // until suitable settings have been sent.
    const bool settingsOk =
        selected && FSpi.Mode == 1 && FSpi.BitRate > 0 && FSpi.BitRate <= 1000000;
    const std::vector<uint8_t>& w = FTransaction;
    if (settingsOk && w.size() == 3 && w[0] == 0x24 && w[1] == 0x20) {
        if (w[2] == 0xA0)
            FConverter.Mode = TConverterState::Setup;
        else if (w[2] == 0xA1)
            FConverter.Mode = TConverterState::Calibrating;
        else if (w[2] == 0xE0)
            FConverter.Mode = TConverterState::Normal;
        else
            ++FConverter.RejectedTransfers;
    } else if (settingsOk && w.size() == 4 && w[0] == 0x40) {
        // The 24-bit code arrives high byte first: 40 80 00 00 gives 0x800000. It is kept in every
        // mode but yields a voltage only in Normal.
        FConverter.Code = (uint32_t(w[1]) << 16) | (uint32_t(w[2]) << 8) | w[3];
    } else {
        ++FConverter.RejectedTransfers;
    }
    UpdateOutput();
}

// Call after any change to pins, direction, mode or code. Code 0x800000 is half of 2^24 and gives
// 0.80622 V with the output on in Normal mode; otherwise the result is 0.
void TSimulatedGenerator::UpdateOutput() {
    // GP0 an output and low switches the output on.
    FConverter.OutputOn = !(FDefaultDirection & 0x01) && !(FPinValues & 0x01);
    FOutputHasBeenOn = FOutputHasBeenOn || FConverter.OutputOn;
    const double volts = (FConverter.OutputOn && FConverter.Mode == TConverterState::Normal)
                             ? FConverter.Code * FullScaleVolts / 16777216.0
                             : 0.0;
    // An unchanged non-zero voltage is not published again, whereas a zero is passed on at every
    // call.
    if (volts != FConverter.OutputVolts || FConverter.OutputVolts == 0.0) {
        FConverter.OutputVolts = volts;
        FBench->Set(volts);
    }
}

std::vector<TSimReport> TSimulatedGenerator::Requests() const {
    std::lock_guard lock(FLock);
    return FRequests;
}

void TSimulatedGenerator::ClearRequests() {
    std::lock_guard lock(FLock);
    FRequests.clear();
}

TConverterState TSimulatedGenerator::Converter() const {
    std::lock_guard lock(FLock);
    return FConverter;
}

// Replaces the whole set, including what is left of a busy count. The output history restarts from
// the present state: faults waiting for the output apply at once if it is on now, but an earlier
// on period no longer counts.
void TSimulatedGenerator::SetFaults(const TGeneratorFaults& faults) {
    std::lock_guard lock(FLock);
    FFaults = faults;
    FOutputHasBeenOn = FConverter.OutputOn;
}

uint16_t TSimulatedGenerator::PinLevels() const {
    std::lock_guard lock(FLock);
    return FPinValues;
}

} // namespace pyralo
