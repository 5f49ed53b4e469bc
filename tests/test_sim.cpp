// The simulated instrument, driven through its pseudo-terminal with raw POSIX
// reads and writes and the shared frame codec (not through the host link).
#include "AnalogFrontEnd.h"
#include "crc.h"
#include "FrameCodec.h"
#include "InstrumentState.h"
#include "LineWriter.h"
#include "PseudoTerminal.h"
#include "RegistrationMemoryJson.h"
#include "SampleClock.h"
#include "SimOptions.h"
#include "SimulatedInstrument.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace pyralo;

namespace {

using TBytes = std::vector<uint8_t>;

// Qt allows one application object per process, so every test shares this one, made by the first
// call. QCoreApplication keeps references to argc and argv, which is why they are statics built
// before it rather than locals.
QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "test_sim";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

// Unspecified parts of the state keep their defaults. fromJson's parse error is not looked at
// here: malformed text yields an empty object, so a syntax slip in a test's JSON shows up later,
// as a state that lacks what the test put in.
TInstrumentState stateFrom(const char* json) {
    return instrumentStateFromJson(QJsonDocument::fromJson(json).object());
}

// A client on the slave side of the simulator's pseudo-terminal.
class SimFixture : public ::testing::Test {
protected:
    // The simulator works through Qt's event loop, so the application object has to exist before
    // startSim. Starting the simulator is left to the test, because the state and faults differ
    // from one to the next.
    void SetUp() override { app(); }
    // The client end goes first; FSim is a member and is destroyed only after this has run.
    void TearDown() override {
        if (FClient >= 0)
            ::close(FClient);
    }

    // Faults and the configure hook are applied before start(), so they hold from the first
    // request on. A second call replaces the simulator and overwrites FClient, so the caller
    // closes the old descriptor first. The ASSERT in here leaves this helper only, not the test
    // that called it.
    void startSim(TInstrumentState state = TInstrumentState::defaults(), TSimFaults faults = {}) {
        FSim = std::make_unique<TSimulatedInstrument>(std::move(state));
        FSim->setFaults(faults);
        configure(*FSim);
        const QString path = FSim->start();
        // The simulator runs in this same thread, so a blocking read would stop the very code that
        // has to produce the reply; hence O_NONBLOCK. O_NOCTTY keeps the terminal from becoming
        // the test process's controlling terminal.
        FClient = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(FClient, 0);
        // Raw mode is needed for binary frames: in its default mode a terminal collects input into
        // lines, echoes it, translates carriage returns and acts on control characters.
        termios tio{};
        ::tcgetattr(FClient, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(FClient, TCSANOW, &tio);
        // Just the first n bytes of the buffer belong to the block. Each block is copied into a
        // vector of that length, so the tests can take size() as the block's length, code byte
        // included.
        FReceiver.OnBlock = [this](const TBlockBuffer& b, int n) { FBlocks.emplace_back(b.begin(), b.begin() + n); };
    }
    // Called by startSim between construction and start(); a derived fixture overrides it to set
    // what must be in place before the terminal opens.
    virtual void configure(TSimulatedInstrument&) {}

    // The block is given without framing: first the command code, then the payload. EncodeFrame
    // adds the rest. The whole frame must fit into one write; a short write counts as a failure
    // and is not continued.
    void send(const TBytes& block) {
        TBlockBuffer out;
        const size_t n = EncodeFrame(block, out);
        ASSERT_EQ(::write(FClient, out.data(), n), static_cast<ssize_t>(n));
    }

    // Runs the event loop and feeds what arrives to the receiver for ms.
    void pump(int ms, size_t untilBlocks = SIZE_MAX) {
        // Two limits end the loop, the time and the number of blocks collected. The default of
        // SIZE_MAX makes it run for the full time. FBlocks may end up above untilBlocks, since one
        // read can complete several frames.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms && FBlocks.size() < untilBlocks) {
            // This call is what lets the simulator read requests and send replies; without it
            // nothing would ever arrive at the client.
            app().processEvents(QEventLoop::AllEvents, 1);
            uint8_t buf[4096];
            // Nothing to read gives -1 here, and a closed line gives 0 or -1. Both are treated as
            // "no data yet" and slept over for 200 microseconds, so a dead line shows up as a
            // timeout in the caller.
            const ssize_t n = ::read(FClient, buf, sizeof buf);
            if (n > 0)
                FReceiver.HandleBytes(std::span<const uint8_t>(buf, static_cast<size_t>(n)));
            else
                ::usleep(200);
        }
    }

    // Returns the first block to arrive after the request, whatever its code, or nullopt after
    // timeoutMs. Blocks collected earlier are discarded first, but one still on its way from an
    // earlier request would be taken for the answer. While samples stream,
    // CalibrationFixture::reply is the one to use. Expecting no reply costs the full timeout.
    std::optional<TBytes> transact(const TBytes& request, int timeoutMs = 500) {
        FBlocks.clear();
        send(request);
        pump(timeoutMs, 1);
        if (FBlocks.empty())
            return std::nullopt;
        return FBlocks.front();
    }

    std::unique_ptr<TSimulatedInstrument> FSim;
    // -1 means not opened; TearDown and the guarded-write test check for that before closing.
    int FClient = -1;
    TFrameReceiver FReceiver;
    // Filled by the receiver's callback during pump. Callers clear it before a measurement, so
    // that what it holds belongs to that measurement.
    std::deque<TBytes> FBlocks;
};

// The guard follows the code low byte first: guard 0x1234 with code 30 gives the bytes 30, 0x34,
// 0x12, then the payload.
TBytes withGuard16(uint8_t code, uint16_t guard, const TBytes& payload = {}) {
    TBytes b{code, static_cast<uint8_t>(guard), static_cast<uint8_t>(guard >> 8)};
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// As withGuard16, with four guard bytes, lowest first: 0x11223344 goes out as 0x44, 0x33, 0x22,
// 0x11.
TBytes withGuard32(uint8_t code, uint32_t guard, const TBytes& payload) {
    TBytes b{code};
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(guard >> (8 * i)));
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// Lets a single fault be set inside an expression, as the parameter lists further down need. It
// takes a plain function pointer, so the lambda passed in cannot capture anything.
TSimFaults faultsWith(void (*edit)(TSimFaults&)) {
    TSimFaults f;
    edit(f);
    return f;
}

// Reads four bytes, low byte first: 0x2C, 0x01, 0, 0 gives 300. The top byte is widened to
// unsigned before the shift, because 0x80 or more shifted by 24 does not fit a signed int. There
// is no bounds check; at + 3 must lie inside the block.
uint32_t u32(const TBytes& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

} // namespace

// ---------------------------------------------------------------------------
// Commands.

TEST_F(SimFixture, FactorySettingsReplyIsCodeAndTheRecord) {
    startSim();
    const auto reply = transact({5});
    ASSERT_TRUE(reply);
    // The code byte comes on top of the record. WrongCodeReplyStillCarriesItsPayload pins the same
    // reply at 35 bytes, which makes the record 34.
    ASSERT_EQ(reply->size(), 1 + TFactorySettings::Size);
    EXPECT_EQ((*reply)[0], 5);
    const auto f = TFactorySettings::decode(std::span<const uint8_t>(*reply).subspan(1));
    EXPECT_EQ(textField(f.SerialNumber), QStringLiteral("PY-0012345"));
    EXPECT_EQ(textField(f.DeviceName), QStringLiteral("PYRALO"));
    EXPECT_EQ(f.FirmwareVersion, 12);
    EXPECT_EQ(f.HardwareVersion, 10);
}

TEST_F(SimFixture, ClockKeepsRunningFromTheTimeSet) {
    startSim();
    const TDateTime wanted = EncodeDateTime(2018, 7, 2, 11, 28, 30, 0);
    TBytes set{41};
    // The clock travels as its 8-byte record behind the code, the same layout in the set request
    // (41) and in the get reply (40), hence the 9 bytes expected below.
    const auto rec = DateTime2ClockDateTime(wanted).toBytes();
    set.insert(set.end(), rec.begin(), rec.end());
    ASSERT_TRUE(transact(set));
    const auto got = transact({40});
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), 9u);
    const TDateTime read = ClockDateTime2DateTime(TClockDateTime::decode(std::span<const uint8_t>(*got).subspan(1)));
    // A TDateTime counts days, so the difference times 86400 is in seconds. The two seconds allow
    // for the clock running on between the two requests and for the record's resolution.
    EXPECT_NEAR((read - wanted) * 86400.0, 0.0, 2.0);
}

TEST_F(SimFixture, UnknownCommandsAndWrongLengthsGetNoReply) {
    startSim();
    // Silence can be shown only by waiting it out, so these calls use a short timeout instead of
    // the default 500 ms.
    EXPECT_FALSE(transact({99}, 150));
    EXPECT_FALSE(transact({5, 0}, 150));   // a get with a payload
    EXPECT_FALSE(transact({41, 1, 2}, 150)); // a short clock
    // A refused request must not leave the simulator stuck or out of step, so a valid one has to
    // be answered straight afterwards.
    EXPECT_TRUE(transact({5}));           // and the link still works
}

TEST_F(SimFixture, SensorTableEraseAddAndReadBack) {
    startSim();
    const TLinkSecrets secrets;
    // Emptying the table first makes the added row the only one, so it is found at index 0 and the
    // used count is exactly 1.
    ASSERT_TRUE(transact(withGuard16(20, secrets.EraseGuard)));
    TAnalogSensorDefinition row;
    setTextField(row.Model, QStringLiteral("CMP10"));
    row.MinSens = 7000;
    row.MaxSens = 14000;
    TBytes add{24};
    const auto bytes = row.toBytes();
    add.insert(add.end(), bytes.begin(), bytes.end());
    ASSERT_TRUE(transact(add));
    const auto info = transact({22});
    ASSERT_TRUE(info);
    EXPECT_EQ((*info)[1], 1);  // UsedEntries
    EXPECT_EQ((*info)[2], 32); // TotalEntries
    // The byte after code 23 is the row's index, counted from 0.
    const auto got = transact({23, 0});
    ASSERT_TRUE(got);
    EXPECT_EQ(TAnalogSensorDefinition::decode(std::span<const uint8_t>(*got).subspan(1)), row);
}

TEST_F(SimFixture, CorrectionsAndCalibrationSettingsAreOneSet) {
    startSim();
    TAnalogInputCorrections k;
    // Every gain gets its own offset and span (100 and 8000000 for the first, 101 and 8000001 for
    // the next), so rows swapped or shifted on the way would not compare equal.
    for (size_t g = 0; g < PGACount; ++g)
        k[g] = {static_cast<int32_t>(100 + g), static_cast<int32_t>(8000000 + g)};
    TBytes set{33};
    const auto bytes = k.toBytes();
    set.insert(set.end(), bytes.begin(), bytes.end());
    ASSERT_TRUE(transact(set));
    // Written with command 33 but read back with command 3: the corrections must turn up inside
    // the full calibration record, not in a separate copy.
    const auto cal = transact({3});
    ASSERT_TRUE(cal);
    EXPECT_EQ(TCalibrationSettings::decode(std::span<const uint8_t>(*cal).subspan(1)).Calibrations, k);
}

// Each guarded write, first with a wrong guard (ignored, nothing changes), then
// with the right one.
TEST_F(SimFixture, GuardedWritesIgnoreAWrongGuard) {
    const TLinkSecrets s;
    TFactorySettings renamed = TInstrumentState::defaults().Factory;
    // Each new value differs from the default state, so the check for it is false until the write
    // has taken effect.
    setTextField(renamed.DeviceName, QStringLiteral("RENAMED"));
    TCalibrationSettings cal = TInstrumentState::defaults().Calibration;
    cal.Calibrations[0].Offset = 777;
    // No firmware block is sent in this test, so the CRC need not belong to any image; what is
    // tested is whether the start is accepted.
    TFirmwareDefinition def{250, 250, 16384, 0x1234};
    // request builds the same command with the right or a wrong guard, and applied tells from the
    // simulator's state whether the write took effect. applied has to be false for the starting
    // state, or the first half of the test would fail.
    struct Case {
        const char* name;
        std::function<TBytes(bool right)> request;
        std::function<bool(const TInstrumentState&)> applied;
    };
    // The wrong guards vary on purpose: one bit off, zero, and for the two 32-bit writes the other
    // command's access word, so that neither word opens the other's record. The lambdas refer to
    // the locals above and must not outlive this function.
    const std::vector<Case> cases = {
        {"EraseMemory", [&](bool r) { return withGuard16(30, r ? s.EraseGuard : s.EraseGuard ^ 1); },
         [](const TInstrumentState& st) { return st.Memory.itemCount() == 0; }},
        {"EraseSensorTable", [&](bool r) { return withGuard16(20, r ? s.EraseGuard : 0); },
         [](const TInstrumentState& st) { return st.SensorTable.empty(); }},
        {"SetFactorySettings",
         [&](bool r) { return withGuard32(6, r ? s.FactoryAccessWord : s.CalibrationAccessWord, renamed.toBytes()); },
         [](const TInstrumentState& st) { return textField(st.Factory.DeviceName) == QStringLiteral("RENAMED"); }},
        {"SetCalibrationSettings",
         [&](bool r) { return withGuard32(4, r ? s.CalibrationAccessWord : s.FactoryAccessWord, cal.toBytes()); },
         [](const TInstrumentState& st) { return st.Calibration.Calibrations[0].Offset == 777; }},
        {"FirmwareStart", [&](bool r) { return withGuard16(70, r ? s.FirmwareStartGuard : 0, def.toBytes()); },
         [](const TInstrumentState& st) { return st.Firmware.Started; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One sensor row and one registration give the two erase commands something to remove;
        // with an empty state their checks would hold before any command was sent.
        TInstrumentState st = stateFrom(R"({"SensorTable": {"Rows": [{"Model": "X"}]},
            "RegistrationMemory": {"Generate": [{"Count": 1, "Steps": 3}]}})");
        // startSim is about to overwrite FClient, and TearDown closes just the last one, so the
        // previous case's descriptor is closed here.
        if (FClient >= 0)
            ::close(FClient);
        startSim(std::move(st));
        // No reply and an unchanged state are checked separately: a write that was carried out
        // silently would pass the first and fail the second.
        EXPECT_FALSE(transact(c.request(false), 200));
        EXPECT_FALSE(c.applied(FSim->state()));
        const auto reply = transact(c.request(true));
        ASSERT_TRUE(reply);
        EXPECT_EQ((*reply)[0], c.request(true)[0]);
        EXPECT_TRUE(c.applied(FSim->state()));
    }
}

// ---------------------------------------------------------------------------
// Calibration mode.

class CalibrationFixture : public SimFixture {
protected:
    // 50 samples a second is one every 20 ms; the sample counts and the division by 20 in the
    // tests below rest on this rate.
    void configure(TSimulatedInstrument& sim) override { sim.setCalibrationRate(50); }

    // The reply to a request while samples stream: the samples the converter
    // took before the request came may precede it.
    std::optional<TBytes> reply(const TBytes& request) {
        // Unlike transact, this passes over sample blocks (code 32) and returns the first block
        // with another code. The samples stay in FBlocks, but samplesFor clears them before it
        // collects its own.
        FBlocks.clear();
        send(request);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 500) {
            // The search starts from the front on each round because pump may have added several
            // blocks, with the answer not necessarily the last of them.
            const auto answer = std::find_if(FBlocks.begin(), FBlocks.end(),
                                             [](const TBytes& b) { return b[0] != 32; });
            if (answer != FBlocks.end())
                return *answer;
            // Waits for one more block within what is left of the 500 ms. Should the time run out
            // just before this line, the argument is zero or negative and pump returns at once.
            pump(500 - static_cast<int>(t.elapsed()), FBlocks.size() + 1);
        }
        return std::nullopt;
    }

    // Collects for the whole of ms and drops whatever came earlier. A block with another code
    // fails the test here, so it must be called when no reply is outstanding.
    std::vector<TAnalogInputSample> samplesFor(int ms) {
        FBlocks.clear();
        pump(ms);
        std::vector<TAnalogInputSample> out;
        for (const auto& b : FBlocks) {
            EXPECT_EQ(b[0], 32);
            out.push_back(TAnalogInputSample::decode(std::span<const uint8_t>(b).subspan(1)));
        }
        return out;
    }
};

TEST_F(CalibrationFixture, StreamsSamplesThatFollowVoltageAndGain) {
    startSim(stateFrom(R"({"AnalogFrontEnd": {"NoiseCounts": 2}})"));
    struct Case { double volts; uint8_t pga; };
    for (const Case c : {Case{0.5, pga1x}, Case{0.1, pga8x}, Case{-0.01, pga64x}, Case{0.0, pga4x}}) {
        SCOPED_TRACE(c.volts);
        FSim->setInputVolts(c.volts);
        // From the second case on, samples of the previous gain are still streaming, so transact
        // could return one of them instead of the verdict.
        const auto verdict = reply({31, 1, c.pga});
        ASSERT_TRUE(verdict);
        EXPECT_EQ(*verdict, (TBytes{31, 1}));
        const auto samples = samplesFor(400);
        // 50 Hz for 0.4 s, with slack for a loaded machine.
        EXPECT_GE(samples.size(), 8u);
        // The nominal count is 400 ms / 20 ms = 20. The upper bound catches a converter that runs
        // too fast or a backlog sent twice over.
        EXPECT_LE(samples.size(), 30u);
        // The converter's 2^23 counts stand for 25/24 of the nominal full scale, which the
        // arithmetic here takes in microvolts. An input of half the nominal full scale therefore
        // reads 0.5 * 24/25 * 8388608, about 4026532 counts.
        const double expectedCounts = c.volts * 1e6 / (NominalFullScaleVolts[c.pga] * 25 / 24) * 8388608;
        for (const auto& s : samples) {
            EXPECT_NEAR(s.Counts, expectedCounts, 3);
            // Full scale in microvolts times 1e3 is nanovolts, so the tolerance is 4 millionths of
            // full scale, or about 32 counts. That leaves ample room for the two counts of noise.
            EXPECT_NEAR(s.NanoVolts, c.volts * 1e9, std::abs(NominalFullScaleVolts[c.pga]) * 1e3 / 1e6 * 4);
        }
    }
    // A zero in the second byte switches the stream off. At 50 Hz the 200 ms that follow would
    // otherwise bring about ten samples.
    ASSERT_TRUE(reply({31, 0, 0}));
    EXPECT_TRUE(samplesFor(200).empty());
}

TEST_F(CalibrationFixture, RefusedWhileRegistering) {
    startSim(stateFrom(R"({"Registering": true})"));
    // A refusal is an answer too: code 31 with 0 in place of 1. No sample can precede it, as the
    // stream never started, so transact will do.
    EXPECT_EQ(transact({31, 1, pga1x}), (TBytes{31, 0}));
    EXPECT_TRUE(samplesFor(200).empty());
    // The refusal must not stick; the same request succeeds as soon as registering ends.
    FSim->setRegistering(false);
    EXPECT_EQ(transact({31, 1, pga1x}), (TBytes{31, 1}));
}

TEST_F(CalibrationFixture, RtcEnableSharesTheCodeButNotTheLength) {
    startSim();
    // Two bytes with code 31 set the RTC adjustment, while three bytes (the last one the gain)
    // switch calibration mode. Both sides of the distinction are checked: the flag is set, and no
    // samples start.
    ASSERT_TRUE(transact({31, 1}));
    EXPECT_TRUE(FSim->state().RTCAdjustmentEnabled);
    EXPECT_FALSE(FSim->calibrationModeOn());
    EXPECT_TRUE(samplesFor(150).empty());
}

// A loaded machine may hold the simulator up for longer than a sample period.
// The instrument's converter runs on meanwhile, so what it took must come out
// as soon as the simulator runs again, or the calibration waits for samples
// the real instrument would have sent. Held up here for 300 ms at 50 Hz; what
// arrives in the first passes of the event loop afterwards (no waiting) is
// counted against the periods that went by.
class HeldUpCalibration : public CalibrationFixture {
protected:
    // The simulator runs in this thread: holding the thread holds it up.
    static void holdUp() { QThread::msleep(300); }
    // Gives the simulator a few passes without waiting, since a pass may leave work that the next
    // one handles, and then empties the line. No time is allowed for new samples to fall due, so
    // what arrives is the backlog.
    void runOnce() {
        for (int pass = 0; pass < 3; ++pass)
            app().processEvents();
        // The descriptor is non-blocking, so read returns -1 once the line is empty and that ends
        // the loop. The backlog may be larger than one buffer.
        for (;;) {
            uint8_t buf[4096];
            const ssize_t n = ::read(FClient, buf, sizeof buf);
            if (n <= 0)
                return;
            FReceiver.HandleBytes(std::span<const uint8_t>(buf, static_cast<size_t>(n)));
        }
    }
    // The block must be a sample (code 32); the code byte is skipped before decoding.
    static int32_t countsOf(const TBytes& b) {
        return TAnalogInputSample::decode(std::span<const uint8_t>(b).subspan(1)).Counts;
    }
};

TEST_F(HeldUpCalibration, SendsEverySampleThatFellDueMeanwhile) {
    startSim();
    ASSERT_TRUE(transact({31, 1, pga1x}));
    // Started after the reply, hence after the converter's own clock, so the periods counted with
    // it can only be too few, never too many.
    QElapsedTimer held;
    held.start();
    // Samples that were read along with the reply fell due before the hold-up and must not count
    // towards it.
    FBlocks.clear();
    holdUp();
    // The converter's clock started before the timer above; one sample may
    // have been read with the reply.
    const qint64 due = held.elapsed() / 20;
    runOnce();
    // A hold-up of 300 ms gives 300 / 20 = 15 periods, so at least 14 blocks are wanted. There is
    // no upper bound, because the thread may be held for longer than asked.
    EXPECT_GE(static_cast<qint64>(FBlocks.size()), due - 1);
    for (const TBytes& b : FBlocks)
        EXPECT_EQ(b[0], 32);
}

// The samples taken before a gain change came in are at the old gain and go
// out before its reply; only what follows the reply is at the new gain (the
// host counts the new gain's samples from the reply on).
TEST_F(HeldUpCalibration, SamplesTakenBeforeAGainChangeComeBeforeItsReply) {
    startSim();
    FSim->setInputVolts(0.01);
    // The same conversion as in the streaming test, for the fixed 0.01 V. That voltage is small
    // enough for both gains, and their counts differ by far more than the tolerance of 50.
    const auto countsAt = [](TPGA g) {
        return 0.01e6 / (NominalFullScaleVolts[g] * 25 / 24) * 8388608;
    };
    ASSERT_TRUE(transact({31, 1, pga1x}));
    QElapsedTimer held;
    held.start();
    FBlocks.clear();
    // send only puts the frame into the terminal's buffer and returns. The simulator cannot read
    // it until runOnce runs the event loop, by which time about 15 samples at the old gain have
    // fallen due.
    send({31, 1, pga8x}); // waits in the line while the simulator is held up
    holdUp();
    const qint64 due = held.elapsed() / 20;
    runOnce();
    // The answer is recognised by its exact two bytes; its position then divides the samples into
    // old gain and new gain.
    const auto answer = std::find(FBlocks.begin(), FBlocks.end(), TBytes{31, 1});
    ASSERT_NE(answer, FBlocks.end());
    // The index of the answer equals the number of blocks before it, all of which the loop below
    // requires to be samples at 1x.
    EXPECT_GE(answer - FBlocks.begin(), due - 1);
    for (auto b = FBlocks.begin(); b != FBlocks.end(); ++b) {
        if (b == answer)
            continue;
        ASSERT_EQ((*b)[0], 32);
        // The default unit's offset and noise are a few counts; the gains 8 times apart.
        EXPECT_NEAR(countsOf(*b), countsAt(b < answer ? pga1x : pga8x), 50)
            << "block " << (b - FBlocks.begin()) << " of " << FBlocks.size();
    }
}

// The converter's clock, by hand: 100 ms period started at 1 s.
TEST(SampleClock, CountsEveryPeriodThatWentByWhateverTheCallersTiming) {
    constexpr int64_t ms = 1000000;
    TSampleClock clock;
    EXPECT_EQ(clock.takeDue(5000 * ms), 0u); // not started
    clock.start(1000 * ms, 100 * ms);
    // due is what takeDue hands out at that moment, counted since the previous call; untilNextNs
    // is the wait that remains afterwards.
    struct Step {
        int64_t atMs;
        uint64_t due;
        int64_t untilNextNs;
    };
    // The ticks lie at 1100, 1200, 1300 and so on. Asking twice at 1100 gives 1 and then 0, as a
    // tick is handed out once. At 1450 the ticks 1200, 1300 and 1400 are due, with 50 ms left to
    // 1500. At 1620 only 1600 is due and 1700 is 80 ms off: a late call does not shift the grid.
    for (const Step s : {Step{1050, 0, 50 * ms}, Step{1100, 1, 100 * ms}, Step{1100, 0, 100 * ms},
                         Step{1450, 3, 50 * ms}, // held up: the periods it missed
                         Step{1499, 0, 1 * ms}, Step{1500, 1, 100 * ms}, Step{1620, 1, 80 * ms},
                         Step{2000, 4, 100 * ms}}) {
        SCOPED_TRACE(s.atMs);
        // takeDue comes first because it uses up the ticks that are due; untilNext would otherwise
        // report 0 for a tick not yet taken.
        EXPECT_EQ(clock.takeDue(s.atMs * ms), s.due);
        EXPECT_EQ(clock.untilNext(s.atMs * ms), s.untilNextNs);
    }
    // Late for the next one: it is due now.
    EXPECT_EQ(clock.untilNext(2150 * ms), 0);
    clock.stop();
    // A stopped clock owes nothing, however much time has passed since its last tick.
    EXPECT_EQ(clock.takeDue(3000 * ms), 0u);
    // Started again: counted from the new start.
    clock.start(3000 * ms, 20 * ms);
    EXPECT_EQ(clock.takeDue(3019 * ms), 0u);
    // The new period is 20 ms, so the ticks are 3020, 3040, 3060, 3080 and 3100. The one exactly
    // at the time asked for is included, and none is left over from the first run.
    EXPECT_EQ(clock.takeDue(3100 * ms), 5u);
}

TEST(AnalogFrontEnd, CorrectionsTurnRawCountsIntoTheInputVoltage) {
    const TAnalogFrontEnd imperfect{1500, 2000, 0, 1};
    // What a calibration computes for this unit: counts at 0 V and at 25/24 FS.
    for (uint8_t g = 0; g < PGACount; ++g) {
        // Offset 0 and span 8388608 form the neutral correction, and Counts is taken as the raw
        // reading at 0 V.
        const auto zero = sampleAnalogInput(0.0, TPGA(g), {0, 8388608}, imperfect, 0);
        const auto full = sampleAnalogInput(NominalFullScaleVolts[g] / 1e6, TPGA(g), {0, 8388608}, imperfect, 0);
        // Microvolts per count, from the reading at nominal full scale less the reading at 0 V, so
        // the unit's offset drops out.
        const double rc = NominalFullScaleVolts[g] / (full.Counts - zero.Counts);
        // The span is the number of counts from 0 V to 25/24 of full scale, extrapolated from the
        // reading at full scale. A perfect unit gives 8053064 counts there, and 8053064 * 25 / 24
        // rounds to the neutral 8388608.
        const TAnalogInputCorrection k{zero.Counts, static_cast<int32_t>(std::lround(NominalFullScaleVolts[g] / rc * 25 / 24))};
        // Half of full scale, converted from microvolts to volts: a point that was not used to
        // work out the correction.
        const double volts = NominalFullScaleVolts[g] / 2e6;
        // The tolerance comes to two millionths of full scale, expressed in nanovolts.
        EXPECT_NEAR(sampleAnalogInput(volts, TPGA(g), k, imperfect, 0).NanoVolts, volts * 1e9, NominalFullScaleVolts[g] * 2e-3)
            << "gain " << int(g);
    }
    // Over-range clamps to the converter's limit.
    EXPECT_EQ(sampleAnalogInput(1.0, pga64x, {0, 8388608}, {0, 0, 0, 1}, 0).Counts, 8388607);
}

// ---------------------------------------------------------------------------
// Registration memory.

TEST_F(SimFixture, ReadoutServesHeadersSamplesThenEmptyForever) {
    startSim(stateFrom(R"({"RegistrationMemory": {"RecordsPerItem": 41, "Generate": [
        {"Count": 2, "SensorMask": 193, "Interval": 60, "Steps": 50, "Shape": "sine"}]}})"));
    // Asked before the readout, so that the size the host is told can be compared with the bytes
    // it then receives.
    const auto filled = transact({51});
    ASSERT_TRUE(filled);
    uint64_t bytes = 0;
    std::vector<std::vector<TSampleData>> regs;
    std::vector<TRegistrationHeader> headers;
    std::vector<size_t> itemRecords;
    // Command 52 fetches the first item and 53 each following one. In a reply the command code
    // comes first and the item's type byte second.
    auto item = transact({52}, 1000);
    while (item && item->size() > 1 && (*item)[1] != riEmpty) {
        // The reply code is not part of the memory and is left out; the type byte is, so it counts
        // towards the filled size.
        bytes += item->size() - 1;
        if ((*item)[1] == riHeader) {
            ASSERT_EQ(item->size(), 2 + TRegistrationHeader::Size);
            headers.push_back(TRegistrationHeader::decode(std::span<const uint8_t>(*item).subspan(2)));
            regs.emplace_back();
        } else {
            ASSERT_EQ((*item)[1], riSample);
            // Samples belong to the header before them, so a sample item that comes first would
            // have nowhere to go.
            ASSERT_FALSE(regs.empty());
            // Records are 12 bytes each, after the reply code and the type byte.
            const size_t n = (item->size() - 2) / 12;
            itemRecords.push_back(n);
            for (size_t i = 0; i < n; ++i)
                regs.back().push_back(TSampleData::decode(std::span<const uint8_t>(*item).subspan(2 + 12 * i)));
        }
        item = transact({53});
    }
    ASSERT_TRUE(item);
    EXPECT_EQ(u32(*filled, 1), bytes);
    ASSERT_EQ(regs.size(), 2u);
    EXPECT_EQ(headers[0].SensorMask, 193);
    // Registrations are served oldest first.
    EXPECT_LT(ClockDateTime2DateTime(headers[0].Start), ClockDateTime2DateTime(headers[1].Start));
    // Three channels and 41 records an item: 41 % 3 = 2, so the first item breaks off inside a
    // time step. A reader must carry its place in the step over from one item to the next, as the
    // flat list in regs does here.
    EXPECT_EQ(itemRecords.front() % 3, 2u) << "items should not end on a time step";
    for (const auto& recs : regs) {
        // Mask 193 is 128 + 64 + 1, three bits and so three records a step. The 150 records arrive
        // as items of 41, 41, 41 and 27.
        ASSERT_EQ(recs.size(), 150u); // 50 steps x 3 channels
        uint64_t lastIntegral = 0;
        for (size_t i = 0; i < recs.size(); ++i) {
            // Within a step the channels come in ascending bit order, so every third record is the
            // pulse channel. Its integral is a running total and may not fall.
            if (i % 3 == 2) { // pulse, the highest bit
                const uint64_t v = recs[i].asPulseSample().Integral;
                EXPECT_GE(v, lastIntegral);
                lastIntegral = v;
            } else {
                const auto s = recs[i].asSample();
                EXPECT_LE(s.MinValue, s.AvgValue);
                EXPECT_LE(s.AvgValue, s.MaxValue);
            }
        }
        EXPECT_GT(lastIntegral, 0u);
    }
    // Asking past the end is allowed and keeps giving the empty item.
    for (int i = 0; i < 3; ++i) {
        const auto again = transact({53});
        ASSERT_TRUE(again);
        EXPECT_EQ((*again)[1], riEmpty);
    }
    // Command 52 starts over from the first header, even after the end has been reached.
    const auto restarted = transact({52});
    ASSERT_TRUE(restarted);
    EXPECT_EQ((*restarted)[1], riHeader);
}

TEST_F(SimFixture, RawItemsAreServedAsGiven) {
    startSim(stateFrom(R"({"RegistrationMemory": {"RawItems": ["07aabb", "02", "", "01abcdef"]}})"));
    EXPECT_EQ(transact({52}), (TBytes{52, 7, 0xAA, 0xBB}));
    EXPECT_EQ(transact({53}), (TBytes{53, 2}));
    // An item without bytes gives a reply of the code alone. It does not end the readout: the item
    // after it is still served, and the end is marked by a riEmpty item.
    EXPECT_EQ(transact({53}), (TBytes{53}));
    EXPECT_EQ(transact({53}), (TBytes{53, 1, 0xAB, 0xCD, 0xEF}));
    const auto end = transact({53});
    ASSERT_TRUE(end);
    EXPECT_EQ((*end)[1], riEmpty);
    // The size is the plain sum of the item lengths, 8 bytes here; the reply codes and the end
    // marker are not in it.
    EXPECT_EQ(u32(*transact({51}), 1), 3u + 1 + 0 + 4);
}

// What limits an item is the block the host takes in, not its frame: an item
// of DLE bytes only makes a frame of twice its size.
TEST_F(SimFixture, RawItemsUpToTheLargestBlockAreServedWhateverTheirBytes) {
    const TBytes largest(32764, DLE_CHAR); // with the reply code: a block of 32,765 bytes
    const QByteArray json = QStringLiteral(R"({"RegistrationMemory": {"RawItems": ["%1"]}})")
                                .arg(QString::fromLatin1(QByteArray(32764, DLE_CHAR).toHex()))
                                .toUtf8();
    startSim(instrumentStateFromJson(QJsonDocument::fromJson(json).object()));
    // The doubled bytes make a frame of more than 65,000 bytes, which crosses the terminal in many
    // pieces, hence the longer timeout.
    const auto reply = transact({52}, 3000);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->size(), 32765u);
    EXPECT_EQ(TBytes(reply->begin() + 1, reply->end()), largest);
    // One byte more than the limit. The filler is not a DLE, so its frame would be shorter than
    // the one accepted above: the refusal can come only from the size of the block.
    const QByteArray tooLarge = QStringLiteral(R"({"RegistrationMemory": {"RawItems": ["%1"]}})")
                                    .arg(QString::fromLatin1(QByteArray(32765, 0x41).toHex()))
                                    .toUtf8();
    // The message is checked as well as the type, so an EStateError thrown for some other reason
    // does not pass.
    try {
        instrumentStateFromJson(QJsonDocument::fromJson(tooLarge).object());
        ADD_FAILURE() << "a block of 32,766 bytes was accepted";
    } catch (const EStateError& e) {
        EXPECT_NE(std::string(e.what()).find("too large for one frame"), std::string::npos)
            << e.what();
    }
}

TEST(RegistrationMemory, AYearOfMinutesOnAllChannelsIsGeneratedLazily) {
    TRegistrationMemory memory = registrationMemoryFromJson(
        QJsonDocument::fromJson(R"({"Generate": [{"Count": 1, "SensorMask": 255, "Interval": 60,
            "Steps": 525600, "Shape": "noise"}]})").object(), QStringLiteral("RegistrationMemory"));
    // 525600 steps on 8 channels are 4,204,800 records, over 50 MB at 12 bytes each.
    const uint64_t records = 525600ULL * 8;
    // Division rounded up: 4,204,800 records at 41 an item fill 102,556 items and leave 4 records
    // for one more, which makes 102,557.
    const uint64_t sampleItems = (records + 40) / 41;
    EXPECT_EQ(memory.itemCount(), 1 + sampleItems);
    // The header item takes 645 bytes with its type byte, each sample item one type byte, and each
    // record 12 bytes: 50,560,802 in all.
    EXPECT_EQ(memory.filledBytes(), 645 + sampleItems + records * 12);
    uint64_t seen = 0;
    uint64_t lastIntegral = 0;
    auto item = memory.firstItem();
    ASSERT_EQ(item[0], riHeader);
    // Items taken straight from the memory carry no reply code, so the type is at index 0 and the
    // records start at 1, one place earlier than in the replies to 52 and 53.
    for (item = memory.nextItem(); item[0] == riSample; item = memory.nextItem()) {
        for (size_t off = 1; off + 12 <= item.size(); off += 12, ++seen) {
            const auto rec = TSampleData::decode(std::span<const uint8_t>(item).subspan(off));
            // With all 8 channels recorded, the pulse channel is the last record of each step. The
            // count runs on across items, because 41 is not a multiple of 8.
            if (seen % 8 == 7) {
                ASSERT_GE(rec.asPulseSample().Integral, lastIntegral);
                lastIntegral = rec.asPulseSample().Integral;
            }
        }
    }
    EXPECT_EQ(item[0], riEmpty);
    EXPECT_EQ(seen, records);
}

// ---------------------------------------------------------------------------
// Faults.

struct FaultCase {
    // Becomes the last part of the test's name, where gtest accepts letters, digits and
    // underscores only.
    const char* name;
    TSimFaults faults;
};

// Takes startSim and transact from SimFixture and the fault to inject from GetParam().
class FaultFixture : public SimFixture, public ::testing::WithParamInterface<FaultCase> {};

// Requests 1..3 are GetFactorySettings; only the second is hit, and a reply with
// a wrong CRC or code is no reply to the host. (A delayed second reply holds back
// the third, so that one is given time.)
TEST_P(FaultFixture, OnlyTheNamedRequestIsHit) {
    startSim(TInstrumentState::defaults(), GetParam().faults);
    EXPECT_TRUE(transact({5}));
    // 300 ms is shorter than the 800 ms of the delay case, so there the second request runs into
    // its timeout.
    const auto second = transact({5}, 300);
    // Holds when nothing came, as for a dropped, corrupted or delayed reply, and also when a block
    // came with a code other than 5.
    EXPECT_FALSE(second && (*second)[0] == 5);
    EXPECT_TRUE(transact({5}, 1500));
}

// The number in each set is the request that is hit, counted from 1 since the simulator started.
// That is why the test sends its three requests to a fresh simulator.
INSTANTIATE_TEST_SUITE_P(Sim, FaultFixture,
                         ::testing::Values(FaultCase{"drop", faultsWith([](TSimFaults& f) { f.DropReply = {2}; })},
                                           FaultCase{"crc", faultsWith([](TSimFaults& f) { f.CorruptCrc = {2}; })},
                                           FaultCase{"code", faultsWith([](TSimFaults& f) { f.WrongCode = {2}; })},
                                           FaultCase{"delay", faultsWith([](TSimFaults& f) { f.DelayReply = {{2, 800}}; })}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimFixture, WrongCodeReplyStillCarriesItsPayload) {
    startSim(TInstrumentState::defaults(), faultsWith([](TSimFaults& f) { f.WrongCode = {1}; }));
    const auto reply = transact({5});
    ASSERT_TRUE(reply);
    // The wrong code is the right one with 128 added, here 133, while the payload and the frame's
    // CRC stay intact: the receiver delivers the block, and the host has to notice the code
    // itself.
    EXPECT_EQ((*reply)[0], 5 + 128);
    EXPECT_EQ(reply->size(), 35u);
}

TEST_F(SimFixture, DelayedReplyArrivesLate) {
    startSim(TInstrumentState::defaults(), faultsWith([](TSimFaults& f) { f.DelayReply = {{1, 300}}; }));
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(transact({5}, 2000));
    // The timer started before the request was sent, so it covers the whole 300 ms delay; the 10
    // ms less are slack for timer rounding.
    EXPECT_GE(t.elapsed(), 290);
}

// The instrument serves one request at a time: a reply held back holds back
// the replies to the requests behind it.
TEST_F(SimFixture, DelayedReplyHoldsBackTheRepliesAfterIt) {
    startSim(TInstrumentState::defaults(), faultsWith([](TSimFaults& f) {
                 f.DelayReply = {{1, 400}};
             }));
    QElapsedTimer t;
    t.start();
    FBlocks.clear();
    // Both requests are sent before any reply is awaited. transact would wait for the first reply
    // and so never have two outstanding.
    send({5});
    send({61});
    pump(3000, 2);
    ASSERT_EQ(FBlocks.size(), 2u);
    EXPECT_EQ(FBlocks[0][0], 5);
    EXPECT_EQ(FBlocks[1][0], 61) << "the second reply overtook the first";
    EXPECT_GE(t.elapsed(), 390);
}

struct LateShareCase {
    const char* name;
    int percent;
    int requests;
    // The bounds are inclusive. Half of 30 requests would be 15; allowing 5 to 25 keeps the test
    // from depending on the exact random sequence.
    int fewestLate;
    int mostLate;
};

class LateShare : public SimFixture, public ::testing::WithParamInterface<LateShareCase> {};

// A reply is late when it takes at least the shortest delay (200 ms); an
// undelayed one takes a few milliseconds.
TEST_P(LateShare, RandomLateRepliesComeInTheirShare) {
    const LateShareCase& c = GetParam();
    TSimFaults faults;
    faults.LatePercent = c.percent;
    faults.LateMinMs = 200;
    faults.LateMaxMs = 300;
    // A fixed seed, so the runs do not differ through a seed chosen at run time.
    faults.LateSeed = 3;
    startSim(TInstrumentState::defaults(), faults);
    int late = 0;
    for (int i = 0; i < c.requests; ++i) {
        QElapsedTimer t;
        t.start();
        // The timeout is ten times the longest delay, so a missing reply means a lost one and not
        // a late one.
        const auto reply = transact({61}, 3000);
        ASSERT_TRUE(reply) << "request " << i + 1;
        // The limit equals LateMinMs: the shortest delay still counts as late.
        if (t.elapsed() >= 200)
            ++late;
    }
    EXPECT_GE(late, c.fewestLate);
    EXPECT_LE(late, c.mostLate);
}

INSTANTIATE_TEST_SUITE_P(Sim, LateShare,
                         ::testing::Values(LateShareCase{"None", 0, 10, 0, 0},
                                           LateShareCase{"All", 100, 8, 8, 8},
                                           LateShareCase{"Half", 50, 30, 5, 25}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimFixture, GarbageNeverCostsTheHostAReply) {
    startSim(stateFrom(R"({"RegistrationMemory": {"Generate": [{"Count": 1, "Steps": 200}]}})"),
             faultsWith([](TSimFaults& f) { f.Garbage = true; f.GarbageSeed = 42; }));
    // Even rounds fetch the next memory item (53) and odd ones the factory settings (5), so long,
    // short and end-of-memory replies all meet the garbage.
    for (int i = 0; i < 40; ++i) {
        const auto reply = transact({static_cast<uint8_t>(i % 2 ? 5 : 53)});
        ASSERT_TRUE(reply) << "request " << i + 1;
    }
    // The receiver's own count of dropped frames proves that garbage really was sent; without it
    // the test would also pass with the fault inactive.
    EXPECT_GE(FReceiver.FramesDropped, 40u) << "every half frame is dropped";
}

TEST_F(SimFixture, PacedOutputIsNoFasterThanTheLine) {
    FSim = nullptr;
    startSim(stateFrom(R"({"RegistrationMemory": {"Generate": [{"Count": 4, "Steps": 10}]}})"));
    FSim->setPaced(true);
    QElapsedTimer t;
    t.start();
    // Counts decoded blocks, without framing, doubled bytes or the requests. The line carries more
    // than this, so the time worked out from it is on the low side, as a lower bound needs.
    size_t bytes = 0;
    auto item = transact({52});
    // Eight items are counted. The ninth is fetched but not added, which again can only make the
    // measured time longer.
    for (int i = 0; i < 8 && item; ++i, item = transact({53}))
        bytes += item->size();
    // A lower bound only: a loaded machine may be slower, never faster.
    EXPECT_GE(t.elapsed(), static_cast<qint64>(bytes * 1000 / TLineWriter::PacedBytesPerSecond * 0.9));
}

TEST_F(SimFixture, PacedRequestAndItsReplyBothTakeLineTime) {
    startSim();
    FSim->setPaced(true);
    TBytes image(2500, 0x5A);
    const TFirmwareDefinition def{2500, 250, 16384, CalcCRC(image, image.size())};
    // The start request is answered before the timer below begins, so its own line time is not in
    // the measurement.
    ASSERT_EQ(transact(withGuard16(70, TLinkSecrets{}.FirmwareStartGuard, def.toBytes())), (TBytes{70, 1}));
    QElapsedTimer t;
    t.start();
    // Ten blocks of 250 bytes, each sent only after the reply to the one before it, so the line
    // times add up and cannot overlap.
    for (size_t at = 0; at < image.size(); at += 250) {
        TBytes block{71};
        block.insert(block.end(), image.begin() + static_cast<long>(at), image.begin() + static_cast<long>(at) + 250);
        ASSERT_TRUE(transact(block));
    }
    // Each block: a frame of at least 257 bytes out (code, 250 bytes, CRC, four
    // framing bytes) and a reply of at least 8 back, one after the other on a
    // 46,080 B/s line: 10 * 265 bytes take 57.5 ms at the least. A reply timed
    // from when the request was read instead of when it arrived would take
    // about a tenth of that. A lower bound only: a loaded machine is slower.
    EXPECT_GE(t.nsecsElapsed(), qint64(57'500'000));
}

// The paced line hands each byte over only once it has crossed the line: the
// n-th byte not before n byte times after the send. Checked against the time
// each read returned, which is after the simulator wrote the bytes, so a byte
// that came early is always caught. Short replies (waited for to the
// microsecond) and a transfer long enough to go out in pieces.
TEST(PacedLine, NoByteArrivesBeforeItHasCrossedTheLine) {
    app();
    // Each size gets its own terminal and writer, so no line time is carried over from the
    // transfer before.
    for (const size_t size : {size_t(1), size_t(8), size_t(60), size_t(700)}) {
        SCOPED_TRACE(size);
        TPseudoTerminal terminal;
        const QString slave = terminal.open();
        const int fd = ::open(QFile::encodeName(slave).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        termios raw{};
        ASSERT_EQ(::tcgetattr(fd, &raw), 0);
        ::cfmakeraw(&raw);
        ASSERT_EQ(::tcsetattr(fd, TCSANOW, &raw), 0);
        TLineWriter writer;
        writer.setPaced(true);
        writer.attach(&terminal);
        // Taken before send, so the measured span can only be longer than the true one and a byte
        // in time is never reported as early.
        const int64_t sent = TLineWriter::nowNs();
        writer.send(std::vector<uint8_t>(size, 0x55));
        size_t got = 0;
        // Two seconds is far more than 700 bytes need at the paced rate; it keeps lost bytes from
        // hanging the test, and the size check after the loop reports them.
        const int64_t giveUp = sent + 2'000'000'000;
        while (got < size && TLineWriter::nowNs() < giveUp) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            uint8_t buffer[1024];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            // No sleep here, unlike in pump: a pause would move the read times back and could hide
            // bytes that came early.
            if (n <= 0)
                continue;
            got += static_cast<size_t>(n);
            const int64_t readAt = TLineWriter::nowNs();
            // got is the running total, so the check is on the last byte of this read: it may not
            // be here before the line time of all the bytes up to it.
            EXPECT_GE(readAt - sent, TLineWriter::lineTimeNs(got)) << got << " bytes in";
        }
        EXPECT_EQ(got, size);
        writer.detach();
        ::close(fd);
    }
}

TEST_F(SimFixture, StopLooksLikeAPulledCable) {
    startSim();
    ASSERT_TRUE(transact({5}));
    FSim->stop();
    uint8_t b;
    // With the simulator's side closed, a read gives end of file or an error such as EIO. EAGAIN
    // would mean a line that is quiet but still connected.
    const ssize_t n = ::read(FClient, &b, 1);
    EXPECT_TRUE(n == 0 || (n < 0 && errno != EAGAIN)) << "read gave " << n;
}

// ---------------------------------------------------------------------------
// Firmware.

TEST_F(SimFixture, CompleteUploadIsCheckedAndCancelRecorded) {
    startSim(stateFrom(R"({"Firmware": {"BumpVersionOnComplete": true}})"));
    TBytes image(600);
    // The pattern wraps at 256 and gives neighbouring bytes different values, so blocks stored in
    // the wrong place would change the CRC.
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i * 7);
    // Size and CRC cover the 600 real bytes and are computed before the padding below is added.
    const TFirmwareDefinition def{600, 250, 16384, CalcCRC(image, image.size())};
    ASSERT_EQ(transact(withGuard16(70, TLinkSecrets{}.FirmwareStartGuard, def.toBytes())), (TBytes{70, 1}));
    // Blocks are always 250 bytes, so the last one is filled up with zeros: 600 bytes go out as
    // three blocks. The upload is complete only if that padding is kept out of the check.
    image.resize(750, 0);
    for (size_t at = 0; at < image.size(); at += 250) {
        TBytes block{71};
        block.insert(block.end(), image.begin() + at, image.begin() + at + 250);
        ASSERT_TRUE(transact(block));
    }
    EXPECT_TRUE(FSim->state().Firmware.isComplete());
    // The default version is 12, and BumpVersionOnComplete raises it by one when the upload
    // completes.
    EXPECT_EQ(FSim->state().Factory.FirmwareVersion, 13);
    ASSERT_TRUE(transact({72}));
    EXPECT_TRUE(FSim->state().Firmware.Cancelled);
    FSim->setRegistering(true);
    // While registering, even a start with the right guard is refused, with 0 in the reply and not
    // with silence as for a wrong guard.
    EXPECT_EQ(transact(withGuard16(70, TLinkSecrets{}.FirmwareStartGuard, def.toBytes())), (TBytes{70, 0}));
}

// ---------------------------------------------------------------------------
// State file.

TEST_F(SimFixture, StateSurvivesSaveAndLoad) {
    startSim(stateFrom(R"({"RegistrationMemory": {"Generate": [{"Count": 3, "Steps": 30}]}, "Compare": {"RefTotal": 5}})"));
    TBytes clock{41};
    const auto rec = DateTime2ClockDateTime(EncodeDateTime(2030, 1, 2, 3, 4, 5, 0)).toBytes();
    clock.insert(clock.end(), rec.begin(), rec.end());
    ASSERT_TRUE(transact(clock));
    // The value goes low byte first: 0x2C, 0x01 is 0x012C, the 300 checked below.
    ASSERT_TRUE(transact({62, 0x2C, 0x01}));
    // Fourteen 32-bit values, offset and span for each of seven gains in turn, so the value 14
    // must end up as the span of gain index 6.
    ASSERT_TRUE(transact({33, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0, 7, 0, 0, 0,
                          8, 0, 0, 0, 9, 0, 0, 0, 10, 0, 0, 0, 11, 0, 0, 0, 12, 0, 0, 0, 13, 0, 0, 0, 14, 0, 0, 0}));
    // A reference to the live state, not a copy. No request may be sent before the comparisons are
    // done, or both sides would no longer describe the same moment.
    const TInstrumentState& before = FSim->state();
    const TInstrumentState after = instrumentStateFromJson(instrumentStateToJson(before));
    EXPECT_EQ(after.Factory, before.Factory);
    EXPECT_EQ(after.Calibration, before.Calibration);
    EXPECT_EQ(after.Calibration.Calibrations[6].Span, 14);
    EXPECT_EQ(after.ClockOffsetSeconds, before.ClockOffsetSeconds);
    EXPECT_EQ(after.RTCAdjustment, 300);
    EXPECT_EQ(after.Compare.RefTotal, 5u);
    EXPECT_TRUE(after.Compare.isCRCValid());
    EXPECT_EQ(after.Memory.itemCount(), before.Memory.itemCount());
    EXPECT_EQ(after.Memory.filledBytes(), before.Memory.filledBytes());

    ASSERT_TRUE(transact(withGuard16(30, TLinkSecrets{}.EraseGuard)));
    // An erased memory has to be saved as empty. If the Generate entry it was built from were
    // written out again, loading would bring the three registrations back.
    EXPECT_EQ(instrumentStateFromJson(instrumentStateToJson(FSim->state())).Memory.itemCount(), 0u);
}

TEST(InstrumentStateJson, BadStateNamesTheProblem) {
    // mentions is looked for as a part of the message, so a case may name the tail of a path.
    // Indexes are part of the path, which lets someone find the bad entry in a long list.
    struct Case { const char* json; const char* mentions; };
    const Case cases[] = {
        {R"({"Factroy": {}})", "Factroy"},
        {R"({"Factory": {"FirmwareVersion": 300}})", "Factory.FirmwareVersion"},
        {R"({"Factory": {"SerialNumber": 5}})", "Factory.SerialNumber"},
        {R"({"Calibration": {"Calibrations": [{"Offset": 1}]}})", "Calibration.Calibrations"},
        {R"({"Calibration": {"CalibrationDate": "2023-02-30"}})", "Calibration.CalibrationDate"},
        {R"({"RegistrationMemory": {"Generate": [{"Shape": "square"}]}})", "RegistrationMemory.Generate[0].Shape"},
        {R"({"RegistrationMemory": {"RawItems": ["0g"]}})", "RegistrationMemory.RawItems[0]"},
        {R"({"RegistrationMemory": {"Registrations": [{"Records": [[1, 2]]}]}})", "Registrations[0].Records[0]"},
        {R"({"SensorTable": {"TotalEntries": 1, "Rows": [{}, {}]}})", "SensorTable.Rows"},
    };
    for (const Case& c : cases) {
        try {
            instrumentStateFromJson(QJsonDocument::fromJson(c.json).object());
            // Reached only when no exception was thrown. It does not end the test, so the
            // remaining cases still run.
            ADD_FAILURE() << "accepted " << c.json;
        } catch (const EStateError& e) {
            EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
        }
    }
}

TEST(SimOptions, ParsesRepeatedFaultsAndRejectsBadValues) {
    const auto o =
        parseSimOptions({"sim", "--drop-reply", "3", "--drop-reply", "7", "--delay-reply", "2:150",
                         "--corrupt-crc", "1", "--garbage", "--paced", "--fail-add", "2",
                         "--late-replies", "5:1000:3000", "--late-seed", "9"});
    EXPECT_EQ(o.Faults.LatePercent, 5);
    EXPECT_EQ(o.Faults.LateMinMs, 1000);
    EXPECT_EQ(o.Faults.LateMaxMs, 3000);
    EXPECT_EQ(o.Faults.LateSeed, 9u);
    // A repeated option adds to the set and does not replace the earlier value.
    EXPECT_EQ(o.Faults.DropReply, (std::set<uint64_t>{3, 7}));
    EXPECT_EQ(o.Faults.FailAdd, (std::set<uint64_t>{2}));
    // The form is request:milliseconds, so 2:150 holds the second reply back by 150 ms.
    EXPECT_EQ(o.Faults.delayFor(2), 150);
    EXPECT_TRUE(o.Faults.CorruptCrc.count(1));
    EXPECT_TRUE(o.Faults.Garbage && o.Paced);
    // Request numbers start at 1, so 0 is refused. Late replies need percent, minimum and maximum,
    // with the percentage no higher than 100 and the minimum not above the maximum. The rest are
    // an option without its value, a value that is not a number and an unknown option.
    for (const QStringList& bad :
         {QStringList{"sim", "--drop-reply", "0"}, QStringList{"sim", "--delay-reply", "5"},
          QStringList{"sim", "--cal-rate", "x"}, QStringList{"sim", "--nope"},
          QStringList{"sim", "--state"}, QStringList{"sim", "--fail-add", "0"},
          QStringList{"sim", "--late-replies", "5:1000"},
          QStringList{"sim", "--late-replies", "101:1:2"},
          QStringList{"sim", "--late-replies", "5:3000:1000"},
          QStringList{"sim", "--late-seed", "x"}})
        EXPECT_THROW(parseSimOptions(bad), EOptionError) << bad.join(' ').toStdString();
}

// ---------------------------------------------------------------------------
// The program.

TEST(SimProgram, PrintsThePathFirstAndSavesStateOnSigterm) {
    app();
    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("saved.json"));
    QProcess sim;
    sim.start(QStringLiteral(PYRALO_SIM_PATH), {QStringLiteral("--save-state"), saved});
    // Waiting for the path also makes sure the program is up before it is told to stop.
    ASSERT_TRUE(sim.waitForReadyRead(5000));
    const QString path = QString::fromLocal8Bit(sim.readLine()).trimmed();
    EXPECT_TRUE(path.startsWith(QStringLiteral("/dev/pts/"))) << path.toStdString();
    // On Unix QProcess::terminate sends SIGTERM, which the program must turn into an orderly exit:
    // status 0 and the state written. Loading the file afterwards shows that it is complete.
    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished(5000));
    EXPECT_EQ(sim.exitCode(), 0);
    EXPECT_NO_THROW(loadInstrumentState(saved));
}

TEST(SimProgram, BadStateOrOptionExitsWithStatus2) {
    app();
    QTemporaryDir dir;
    const QString bad = dir.filePath(QStringLiteral("bad.json"));
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The text ends one closing brace short, so it is not valid JSON at all, whatever its keys.
    f.write("{\"Factory\": {\"Serial\": 1}");
    // Closed before the program starts, so that the buffered text is in the file when the other
    // process reads it.
    f.close();
    for (const QStringList& args : {QStringList{QStringLiteral("--state"), bad}, QStringList{QStringLiteral("--bogus")}}) {
        QProcess sim;
        sim.start(QStringLiteral(PYRALO_SIM_PATH), args);
        ASSERT_TRUE(sim.waitForFinished(5000));
        EXPECT_EQ(sim.exitCode(), 2);
        // The exit status alone would not tell a user what was wrong; something must also be
        // written to standard error.
        EXPECT_FALSE(sim.readAllStandardError().isEmpty());
    }
}

// A pseudo-terminal's number comes free as soon as its pair is closed, while a
// client may still hold Qt's serial-port lock for it: the next pair passes that
// number over instead of handing out a port nobody can open.
TEST(PseudoTerminalNumbers, ANumberStillLockedByAClientIsPassedOver) {
    TPseudoTerminal first;
    const QString number = first.open();
    ASSERT_TRUE(number.startsWith("/dev/pts/")) << number.toStdString();
    // mid(9) drops "/dev/pts/", so /dev/pts/7 gives LCK..pts_7, the file name under which the lock
    // is looked up.
    const QString lockPath = "/var/lock/LCK..pts_" + number.mid(9);
    QLockFile clientsLock(lockPath);
    ASSERT_TRUE(clientsLock.tryLock(0)) << "the lock folder must be writable: " << lockPath.toStdString();
    EXPECT_TRUE(SerialPortLockHeld(number)) << "another process's lock (this one's, for the new pair)";
    // The number is now free for the system to hand out again, while the lock file still exists:
    // the situation the second terminal has to cope with.
    first.close();

    TPseudoTerminal second;
    EXPECT_NE(second.open().toStdString(), number.toStdString());
    // Released only after the second terminal has opened. Once it is gone the number counts as
    // free again, so a lock blocks a number no longer than it is held.
    clientsLock.unlock();
    EXPECT_FALSE(SerialPortLockHeld(number));
}
