/*
 * Turns bytes from a pseudo-terminal into requests and sends back the replies an instrument would
 * give, all driven by the Qt event loop. Bytes go from onReadable through FReader to FReceiver,
 * whose complete blocks reach onBlock; answer works on FState and builds a reply, and emitReply
 * applies the faults before the frame goes to FWriter. A missing reply stands for silence, which
 * differs from a reply carrying Refused. Delayed replies wait in FHeldReplies. Calibration samples
 * take a shorter way, from sendDueSamples straight to sendFrame, so they have no request number.
 */
#include "SimulatedInstrument.h"
#include "WallClock.h"

#include "ByteCursor.h"
#include "CommandTable.h"
#include "crc.h"

#include <QDateTime>

#include <chrono>
#include <cmath>

namespace pyralo {
namespace {

// Verdict / status byte of set, erase and add replies; the host ignores it.
constexpr uint8_t Done = 1;
// Refused still sends a reply. A wrong guard or a wrong length gets none, so the host sees silence
// there.
constexpr uint8_t Refused = 0;

// The steady clock does not jump when the host's time is set, so the due times of held replies
// stay valid.
int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Builds the code byte followed by the encoded record. The buffer is sized from the record type's
// Size, and encode gets the part after the code.
std::vector<uint8_t> withRecord(uint8_t code, const auto& record) {
    std::vector<uint8_t> reply(1 + std::decay_t<decltype(record)>::Size);
    reply[0] = code;
    record.encode(std::span<uint8_t>(reply).subspan(1));
    return reply;
}

// Does no length check of its own: the caller must have compared the request size with
// expectedLength first.
template <class T> T recordAt(const uint8_t* request, size_t offset) {
    return T::decode(std::span<const uint8_t>(request + offset, T::Size));
}

uint16_t u16At(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Low byte first. Each byte is widened before the shift, because p[3] << 24 as a plain int could
// run into the sign bit.
uint32_t u32At(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Request lengths the instrument accepts; anything else is ignored like noise.
std::optional<size_t> expectedLength(uint8_t code) {
    // Each length counts the code byte, then the guard if there is one, then the record. The
    // handlers read at fixed offsets and rely on this table, so a change of layout has to be made
    // in both places. Command 31 is not listed because answer handles its two lengths earlier.
    switch (code) {
    case 3: case 5: case 10: case 11: case 12: case 13: case 22: case 32: case 34:
    case 40: case 51: case 52: case 53: case 61: case 72:
        return 1;
    case 6: return 1 + 4 + TFactorySettings::Size;
    case 4: return 1 + 4 + TCalibrationSettings::Size;
    case 33: return 1 + TAnalogInputCorrections::Size;
    case 20: case 30: return 3;
    case 23: return 2;
    case 24: return 1 + TAnalogSensorDefinition::Size;
    case 41: return 1 + TClockDateTime::Size;
    case 62: return 3;
    case 70: return 1 + 2 + TFirmwareDefinition::Size;
    case 71: return 1 + FIRMWARECHUNCKSIZE;
    default: return std::nullopt;
    }
}

// How many bytes after the code are a guard, for masking the log.
size_t guardBytes(uint8_t code) {
    // Must follow the request layouts: a guarded command that is not listed here would have its
    // guard written to the log in clear.
    switch (code) {
    case 20: case 30: case 70: return 2;
    case 4: case 6: return 4;
    default: return 0;
    }
}

} // namespace

TSimulatedInstrument::TSimulatedInstrument(TInstrumentState state, QObject* parent)
    : QObject(parent), FState(std::move(state)), FWriter(this) {
    FReader.OnBytes = [this](std::span<const uint8_t> bytes) {
        if (FTerminal.isOpen())
            FReceiver.HandleBytes(bytes);
    };
    // The state holds whole seconds, while the clock commands work with this millisecond offset.
    FClockOffsetMs = FState.ClockOffsetSeconds * 1000;
    FReceiver.OnBlock = [this](const TBlockBuffer& block, int count) { onBlock(block, count); };
    setCalibrationRate(10.0);
    FCalibrationTimer.setSingleShot(true);
    FCalibrationTimer.setTimerType(Qt::PreciseTimer);
    connect(&FCalibrationTimer, &QTimer::timeout, this, &TSimulatedInstrument::sendDueSamples);
    FHeldTimer.setSingleShot(true);
    FHeldTimer.setTimerType(Qt::PreciseTimer);
    connect(&FHeldTimer, &QTimer::timeout, this, &TSimulatedInstrument::sendHeldReplies);
}

TSimulatedInstrument::~TSimulatedInstrument() { stop(); }

// Seeding again restarts both random sequences, so equal seeds give equal noise and lateness.
// FRequests and FAdds run on, so the numbers in the new faults still count from the creation of
// this object.
void TSimulatedInstrument::setFaults(const TSimFaults& faults) {
    FFaults = faults;
    FGarbageRng.seed(faults.GarbageSeed);
    FLateRng.seed(faults.LateSeed);
}

void TSimulatedInstrument::setCalibrationRate(double hz) {
    // The rate is held at 0.001 Hz or more, which avoids a division by zero and limits the period
    // to 1000 s; 10 Hz gives 100000000 ns. The outer limit keeps the period from rounding to 0 at
    // extreme rates.
    FSamplePeriodNs = std::max<int64_t>(1, std::llround(1e9 / std::max(hz, 0.001)));
    // A running clock is started again so the new period applies at once, and sendDueSamples sets
    // the timer to match it.
    if (FSampleClock.running()) {
        FSampleClock.start(steadyNs(), FSamplePeriodNs);
        sendDueSamples();
    }
}

// Switching registering off does not bring calibration mode back; the client has to send command
// 31 again.
void TSimulatedInstrument::setRegistering(bool on) {
    FState.Registering = on;
    // A registration takes the analog input away from the calibration.
    if (on && FCalibrationMode) {
        FCalibrationMode = false;
        FSampleClock.stop();
        FCalibrationTimer.stop();
    }
}

// Can be called while running, since it stops first. The path is stored before the terminal is
// opened, so replug can use it even if open throws. ResetProtocol drops a frame left half received
// by the previous connection. FState, the counters and calibration mode carry over.
QString TSimulatedInstrument::start(const QString& linkPath) {
    stop();
    FLinkPath = linkPath;
    const QString path = FTerminal.open(linkPath);
    FReceiver.ResetProtocol();
    FWriter.attach(&FTerminal);
    FReadable = std::make_unique<QSocketNotifier>(FTerminal.masterFd(), QSocketNotifier::Read);
    connect(FReadable.get(), &QSocketNotifier::activated, this, &TSimulatedInstrument::onReadable);
    return path;
}

void TSimulatedInstrument::stop() {
    // The notifier goes first, as it must not watch a descriptor that is already closed. The
    // writer is likewise detached before its terminal closes.
    FReadable.reset();
    // Replies still held back are lost with the cable.
    FHeldTimer.stop();
    FHeldReplies.clear();
    FWriter.detach();
    FReader.clear();
    FTerminal.close();
}

void TSimulatedInstrument::onReadable() {
    uint8_t buffer[4096];
    for (;;) {
        const ptrdiff_t n = FTerminal.read(buffer, sizeof buffer);
        if (n <= 0) {
            // After a read error the notifier is switched off; otherwise the event loop could keep
            // calling this method for the same condition.
            if (n < 0 && FReadable)
                FReadable->setEnabled(false);
            return;
        }
        // Handing on the bytes can run a whole request, including slots on requestHandled that may
        // call stop(). The terminal is therefore checked again before the next read.
        FReader.received(buffer, static_cast<size_t>(n));
        if (!FTerminal.isOpen())
            return;
    }
}

void TSimulatedInstrument::onBlock(const TBlockBuffer& block, int count) {
    if (count <= 0)
        return;
    // What the converter took before this request came goes out before its
    // reply, at the gain it was taken at, as from the instrument.
    if (FSampleClock.running())
        sendDueSamples();
    // Counted before the request is examined, so a request of unknown code or wrong length takes a
    // number too.
    const uint64_t request = ++FRequests;
    const size_t size = static_cast<size_t>(count);
    if (FLog)
        logRequest(block.data(), size);
    auto reply = answer(block.data(), size);
    // Emitted before the reply is sent. The flag tells whether answer built a reply; a fault in
    // emitReply may still drop it.
    emit requestHandled(block[0], reply.has_value());
    if (reply)
        emitReply(std::move(*reply), request);
}

void TSimulatedInstrument::logRequest(const uint8_t* request, size_t size) {
    QString hex;
    // Limited to the bytes that are there, as requests are logged before their length is checked.
    // Command 20 with its 2 guard bytes shows as "** **"; at most 48 bytes after the code are
    // printed.
    const size_t guard = std::min(guardBytes(request[0]), size - 1);
    for (size_t i = 1; i < size && i <= 48; ++i)
        hex += (i <= guard) ? QStringLiteral(" **") : QStringLiteral(" %1").arg(request[i], 2, 16, QLatin1Char('0'));
    if (size > 49)
        hex += QStringLiteral(" ...");
    *FLog << QStringLiteral("request %1: code %2, %3 bytes:%4").arg(FRequests).arg(request[0]).arg(size).arg(hex)
          << Qt::endl;
}

// The order of steps matters: the code is altered before the CRC is computed, so a WrongCode reply
// still has a matching CRC and only its code is wrong. Dropped and oversized replies return before
// randomLateness and so use up no random draw.
void TSimulatedInstrument::emitReply(std::vector<uint8_t> reply, uint64_t request) {
    if (FFaults.DropReply.count(request))
        return;
    if (FFaults.WrongCode.count(request))
        reply[0] = static_cast<uint8_t>(reply[0] + 128);
    // What limits a reply is the block the host can take in (its receiver holds
    // unstuffed bytes), not the frame on the wire: doubled DLEs make a frame
    // longer than its block, up to twice as long.
    if (reply.size() > MaxReplyBlock) {
        qWarning("pyralo-sim: reply to request %llu not sent: a block of %zu bytes is too large "
                 "for one frame",
                 static_cast<unsigned long long>(request), reply.size());
        return;
    }
    uint16_t crc = crc16Modbus(reply.data(), reply.size());
    // XOR with a non-zero constant is certain to change the CRC: 0x1234 becomes 0xB76E.
    if (FFaults.CorruptCrc.count(request))
        crc ^= 0xA55A;
    std::vector<uint8_t> frame = encodeFrameWithCrc(reply, crc);
    const int delay = FFaults.delayFor(request) + randomLateness();
    // The direct way is open only while nothing is held, or this reply would overtake the ones
    // waiting.
    if (delay <= 0 && FHeldReplies.empty()) {
        // A reply made while the request is handed on starts on the line when
        // the request arrived.
        sendFrame(frame, FReader.arrivalNs());
        return;
    }
    const int64_t now = steadyMs();
    // Due no earlier than the reply in front. If one was held at 1000 for 500 ms, it is due at
    // 1500, and an undelayed reply made at 1100 is due at 1500 as well.
    const int64_t due =
        std::max(now + delay, FHeldReplies.empty() ? now : FHeldReplies.back().DueMs);
    FHeldReplies.push_back({due, std::move(frame)});
    sendHeldReplies();
}

int TSimulatedInstrument::randomLateness() {
    if (FFaults.LatePercent <= 0)
        return 0;
    // The first draw decides whether the reply is late: with LatePercent 5, the remainders 0 to 4
    // of 0 to 99 are late.
    if (static_cast<int>(FLateRng() % 100) >= FFaults.LatePercent)
        return 0;
    // The 1 makes LateMaxMs reachable: 100 to 300 gives a span of 201 and delays of 100 to 300. If
    // the maximum lies below the minimum, the span is 1 and the delay is LateMinMs.
    const auto span = static_cast<uint64_t>(std::max(0, FFaults.LateMaxMs - FFaults.LateMinMs)) + 1;
    return FFaults.LateMinMs + static_cast<int>(FLateRng() % span);
}

void TSimulatedInstrument::sendHeldReplies() {
    const int64_t now = steadyMs();
    // The queue is in due order, so the loop can stop at the first reply not yet due. The timer is
    // then set for that one.
    while (!FHeldReplies.empty() && FHeldReplies.front().DueMs <= now) {
        // A held reply starts on the line when it is sent.
        sendFrame(FHeldReplies.front().Frame, 0);
        FHeldReplies.pop_front();
    }
    if (!FHeldReplies.empty())
        FHeldTimer.start(static_cast<int>(FHeldReplies.front().DueMs - now));
}

void TSimulatedInstrument::sendFrame(const std::vector<uint8_t>& frame, int64_t StartNs) {
    // Noise and frame get the same start time and rely on the order of the two sends. Calibration
    // samples come through here too, so they also get noise.
    if (FFaults.Garbage)
        FWriter.send(makeGarbage(FGarbageRng), StartNs);
    FWriter.send(frame, StartNs);
}

// Command 32 and the calibration stream share FSamples, so a single reading also moves the
// stream's sample number on.
TAnalogInputSample TSimulatedInstrument::nextSample() {
    return sampleAnalogInput(FState.InputVolts, FGain, FState.Calibration.Calibrations[FGain], FState.FrontEnd,
                             FSamples++);
}

void TSimulatedInstrument::sendDueSamples() {
    if (!FSampleClock.running())
        return;
    const int64_t now = steadyNs();
    // Every sample due here is made with the current FGain. That is why onBlock calls this method
    // before a request can change the gain.
    for (uint64_t n = FSampleClock.takeDue(now); n > 0; --n)
        sendUnsolicitedSample();
    // For a wait of 1500000 ns the rounded division gives 2 ms. Starting the single-shot timer
    // replaces the wait set before.
    const int64_t wait = FSampleClock.untilNext(now);
    // Rounded up: woken at or after the sample is due, never before.
    FCalibrationTimer.start(static_cast<int>((wait + 999999) / 1000000));
}

void TSimulatedInstrument::sendUnsolicitedSample() {
    // A client that stopped reading gets no backlog of stale samples.
    if (!isRunning() || FWriter.pending() > 4096)
        return;
    // The sample is made after the check above, so one that is skipped does not advance FSamples.
    const auto reply = withRecord(ANALOGSAMPLECODE, nextSample());
    TBlockBuffer out;
    const size_t n = EncodeFrame(reply, out);
    sendFrame(std::vector<uint8_t>(out.begin(), out.begin() + static_cast<ptrdiff_t>(n)),
              FReader.arrivalNs());
}

std::vector<uint8_t> TSimulatedInstrument::onCalibrationMode(const uint8_t* request) {
    const bool on = request[1] != 0;
    const uint8_t pga = request[2];
    // Switching off ignores the gain byte and is accepted even while registering.
    if (!on) {
        FCalibrationMode = false;
        FSampleClock.stop();
        FCalibrationTimer.stop();
        return {31, Done};
    }
    // A refusal leaves the present mode and gain as they are. The range check must come before the
    // cast, because FGain indexes the calibrations in nextSample.
    if (FState.Registering || pga >= PGACount)
        return {31, Refused};
    FGain = static_cast<TPGA>(pga);
    FCalibrationMode = true;
    // A gain change keeps the converter's clock; switching the mode on starts it.
    if (!FSampleClock.running()) {
        // The timer is set only inside sendDueSamples, so without this call the stream would not
        // get going.
        FSampleClock.start(steadyNs(), FSamplePeriodNs);
        sendDueSamples();
    }
    return {31, Done};
}

std::optional<std::vector<uint8_t>> TSimulatedInstrument::onFirmwareStart(const uint8_t* request) {
    if (u16At(request + 1) != FSecrets.FirmwareStartGuard)
        return std::nullopt;
    if (FState.Registering)
        return std::vector<uint8_t>{70, Refused};
    // A fresh state clears the counts, the CRC and an earlier cancel. BumpVersionOnComplete is a
    // setting of the simulator and is carried over.
    TFirmwareState fresh;
    fresh.Started = true;
    fresh.Definition = recordAt<TFirmwareDefinition>(request, 3);
    fresh.BumpVersionOnComplete = FState.Firmware.BumpVersionOnComplete;
    FState.Firmware = fresh;
    return std::vector<uint8_t>{70, Done};
}

std::optional<std::vector<uint8_t>> TSimulatedInstrument::onFirmwareData(const uint8_t* request, size_t size) {
    TFirmwareState& fw = FState.Firmware;
    if (!fw.Started || fw.Cancelled)
        return std::vector<uint8_t>{71, Refused};
    // An instrument that hangs in the middle of an upload.
    if (FFaults.FirmwareSilentFromBlock && fw.ReceivedBlocks + 1 >= FFaults.FirmwareSilentFromBlock)
        return std::nullopt;
    // A block silenced above is not counted, so the count stands still and later blocks are
    // silenced too. With the fault set to 3, two blocks are counted and every further one compares
    // 3 >= 3.
    ++fw.ReceivedBlocks;
    fw.Received.insert(fw.Received.end(), request + 1, request + size);
    const uint64_t total = fw.Definition.TotalLength;
    const size_t data = size - 1;
    if (fw.ReceivedBytes < total) {
        // The CRC covers TotalLength bytes and leaves out the filling of the last block: with 10
        // bytes to go, 10 are counted. ReceivedBytes grows by the whole block and may pass the
        // total, so the condition above also keeps this subtraction from wrapping.
        const size_t counted = static_cast<size_t>(std::min<uint64_t>(data, total - fw.ReceivedBytes));
        fw.ReceivedCRC = crc16Modbus(request + 1, counted, fw.ReceivedCRC);
    }
    fw.ReceivedBytes += data;
    if (fw.isComplete() && !fw.Applied) {
        // Applied lets the version rise once per upload, even if more blocks follow the complete
        // image.
        fw.Applied = true;
        if (fw.BumpVersionOnComplete)
            ++FState.Factory.FirmwareVersion;
    }
    return std::vector<uint8_t>{71, Done};
}

std::optional<std::vector<uint8_t>> TSimulatedInstrument::answer(const uint8_t* request, size_t size) {
    const uint8_t code = request[0];
    // 31 is the one command told apart by its length.
    if (code == 31) {
        if (size == 3)
            return onCalibrationMode(request);
        if (size == 2) {
            FState.RTCAdjustmentEnabled = request[1] != 0;
            return std::vector<uint8_t>{31, Done};
        }
        return std::nullopt;
    }
    const auto expected = expectedLength(code);
    // Past this point the size is exact, so the cases below can read their fixed offsets without
    // further checks.
    if (!expected || *expected != size)
        return std::nullopt;

    switch (code) {
    case 5:
        return withRecord(code, FState.Factory);
    case 6:
        if (u32At(request + 1) != FSecrets.FactoryAccessWord)
            return std::nullopt;
        FState.Factory = recordAt<TFactorySettings>(request, 5);
        return std::vector<uint8_t>{code, Done};
    case 3:
        return withRecord(code, FState.Calibration);
    case 4:
        if (u32At(request + 1) != FSecrets.CalibrationAccessWord)
            return std::nullopt;
        FState.Calibration = recordAt<TCalibrationSettings>(request, 5);
        return std::vector<uint8_t>{code, Done};
    case 34:
        return withRecord(code, FState.Calibration.Calibrations);
    case 33:
        FState.setCorrections(recordAt<TAnalogInputCorrections>(request, 1));
        return std::vector<uint8_t>{code, Done};
    case 20:
        if (u16At(request + 1) != FSecrets.EraseGuard)
            return std::nullopt;
        FState.SensorTable.clear();
        return std::vector<uint8_t>{code, Done};
    case 22:
        return withRecord(code, TAnalogSensorTableInfo{static_cast<uint8_t>(FState.SensorTable.size()),
                                                       FState.SensorTableCapacity});
    case 23: {
        // An index past the end of the table gets a default definition, not a refusal.
        const size_t entry = request[1];
        return withRecord(code, entry < FState.SensorTable.size() ? FState.SensorTable[entry]
                                                                  : TAnalogSensorDefinition{});
    }
    case 24:
        // The add is counted before the table is checked, so adds refused because the table is
        // full also take a number.
        if (FFaults.FailAdd.count(++FAdds))
            return std::nullopt;
        if (FState.SensorTable.size() >= FState.SensorTableCapacity)
            return std::vector<uint8_t>{code, Refused};
        FState.SensorTable.push_back(recordAt<TAnalogSensorDefinition>(request, 1));
        return std::vector<uint8_t>{code, Done};
    case 10: {
        // Works on a copy, so the live values go into the reply without changing the stored
        // sensor.
        TSensor sensor = FState.Sensor;
        sensor.Actual = FState.Actual;
        sensor.Integral = FState.Integral;
        return withRecord(code, sensor);
    }
    case 11:
        return withRecord(code, FState.Actual);
    case 12:
        return withRecord(code, FState.Integral);
    case 13:
        return withRecord(code, FState.Compare);
    case 32:
        return withRecord(code, nextSample());
    case 40: {
        const QDateTime now = WallClockNow().addMSecs(FClockOffsetMs);
        return withRecord(code, DateTime2ClockDateTime(QDateTimeToDateTime(now)));
    }
    case 41: {
        const QDateTime wanted = DateTimeToQDateTime(ClockDateTime2DateTime(recordAt<TClockDateTime>(request, 1)));
        // Kept to the millisecond, so the clock reads the second it was set to
        // for the whole of that second.
        if (wanted.isValid()) {
            // Set to 12:00:10 while the host reads 12:00:00.400, the offset is 9600 ms and the
            // state keeps 10 s.
            FClockOffsetMs = WallClockNow().msecsTo(wanted);
            FState.ClockOffsetSeconds = qRound64(double(FClockOffsetMs) / 1000.0);
        }
        return std::vector<uint8_t>{code, static_cast<uint8_t>(wanted.isValid() ? Done : Refused)};
    }
    case 61: {
        // Low byte first, as u16At reads it in command 62: 0x0102 is sent as 02 01.
        std::vector<uint8_t> reply{code, 0, 0};
        reply[1] = static_cast<uint8_t>(FState.RTCAdjustment);
        reply[2] = static_cast<uint8_t>(FState.RTCAdjustment >> 8);
        return reply;
    }
    case 62:
        FState.RTCAdjustment = u16At(request + 1);
        return std::vector<uint8_t>{code, Done};
    case 51: {
        const uint32_t filled = FState.Memory.filledBytes();
        return std::vector<uint8_t>{code, static_cast<uint8_t>(filled), static_cast<uint8_t>(filled >> 8),
                                    static_cast<uint8_t>(filled >> 16), static_cast<uint8_t>(filled >> 24)};
    }
    case 30:
        if (u16At(request + 1) != FSecrets.EraseGuard)
            return std::nullopt;
        FState.eraseMemory();
        return std::vector<uint8_t>{code, Done};
    case 52:
    case 53: {
        // Command 52 starts the read-out and 53 goes on from there, the position being kept by
        // Memory. If it hands back no bytes, the reply is the code alone.
        std::vector<uint8_t> item = code == 52 ? FState.Memory.firstItem() : FState.Memory.nextItem();
        item.insert(item.begin(), code);
        return item;
    }
    case 70:
        return onFirmwareStart(request);
    case 71:
        return onFirmwareData(request, size);
    case 72:
        // Later data blocks are refused until command 70 puts a fresh state in place.
        FState.Firmware.Cancelled = true;
        return std::vector<uint8_t>{code, Done};
    default:
        return std::nullopt;
    }
}

} // namespace pyralo
