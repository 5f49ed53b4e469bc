// The link against the simulated instrument process over a real pseudo-terminal,
// including each fault the simulator can inject.
#include "SimProcess.h"
#include "dmComms.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

using namespace pyralo;
using namespace pyralo::test;

namespace {

// Starts a simulator process with the given fault options, opens the port it offers, and records
// what the link reports on its own: blocks passed on as unsolicited and the begin and end of busy
// periods. Each test builds one of these, makes blocking requests through it, and compares the
// returned records or the exception message with those recordings. The callbacks capture this, so
// an instance must stay where it was constructed, and they are set before Connect() so that
// nothing arriving from then on is missed.
struct Link {
    // Declared before the link, so the simulator is constructed first and destroyed last; the link
    // never outlives the process it talks to.
    TSimProcess sim;
    TCommsData link;
    std::vector<std::vector<uint8_t>> unsolicited;
    int beginBusy = 0, endBusy = 0;

    explicit Link(const QStringList& args = {}) : sim(args) {
        link.OnCommsDatablock = [this](TCommsData*, TBlockBuffer& b, int n) {
            unsolicited.emplace_back(b.begin(), b.begin() + n);
        };
        link.OnBeginBusy = [this](TCommsData*) { ++beginBusy; };
        link.OnEndBusy = [this](TCommsData*) { ++endBusy; };
        link.SetPortName(sim.devicePath());
        link.Connect();
    }
};

// Returns an empty string when f does not throw. Only EConnectionException is caught; another
// exception type leaves the helper and fails the test.
QString messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const EConnectionException& e) {
        return e.Message();
    }
    return {};
}

} // namespace

TEST(LinkAgainstSimulator, ReadsIdentityAndCalibration) {
    Link l;
    ASSERT_TRUE(l.link.Connected());
    const TFactorySettings f = l.link.GetFactorySettings();
    EXPECT_FALSE(textField(f.SerialNumber).isEmpty());
    EXPECT_GT(f.FirmwareVersion, 0);
    const TCalibrationSettings c = l.link.GetCalibrationSettings();
    EXPECT_NE(ClockDate2Date(c.CalibrationDate), 0.0) << "a valid calibration date";
    EXPECT_EQ(l.beginBusy, 2);
    EXPECT_EQ(l.endBusy, 2);
}

TEST(LinkAgainstSimulator, ClockSetIsReadBack) {
    Link l;
    const TDateTime set = EncodeDateTime(2031, 3, 4, 5, 6, 7, 0);
    l.link.SetPyraloTimeDate(set);
    const TDateTime back = l.link.GetPyraloTimeDate();
    // The simulated clock runs on from the value set.
    EXPECT_GE(back, set);
    // TDateTime differences are in days, so 3.0 / 86400 is three seconds, the time allowed for
    // setting and reading back.
    EXPECT_LT(back - set, 3.0 / 86400);
}

TEST(LinkAgainstSimulator, FactorySettingsStoreRoundTrips) {
    Link l;
    TFactorySettings f = l.link.GetFactorySettings();
    setTextField(f.SerialNumber, QStringLiteral("12345678901"));
    f.HardwareVersion = 23;
    l.link.SetFactorySettings(f);
    const TFactorySettings back = l.link.GetFactorySettings();
    EXPECT_EQ(textField(back.SerialNumber), QStringLiteral("12345678901"));
    EXPECT_EQ(back.HardwareVersion, 23);
}

TEST(LinkAgainstSimulator, WrongAccessWordIsNotAnswered) {
    Link l;
    // Flipping sixteen bits gives a different word whatever the right one is: 0x1234 would become
    // 0xEDCB. The read that follows still succeeds; only the store is refused.
    l.link.Secrets.FactoryAccessWord ^= 0xFFFF;
    const TFactorySettings f = l.link.GetFactorySettings();
    EXPECT_EQ(messageOf([&] { l.link.SetFactorySettings(f); }),
              QStringLiteral("Device did not accept settings."));
}

struct FaultCase {
    const char* name;
    QStringList args;
};

class InjectedFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(InjectedFaults, FirstRequestFailsWithItsMessageAndTheLinkRecovers) {
    Link l(GetParam().args);
    EXPECT_EQ(messageOf([&] { l.link.GetFactorySettings(); }),
              QStringLiteral("Device did not return settings."));
    // Checked before the next request, which opens a busy period of its own. One begin and one end
    // show that the failing path closes what it opened.
    EXPECT_EQ(l.beginBusy, 1);
    EXPECT_EQ(l.endBusy, 1);
    // The next transaction goes through normally.
    EXPECT_NO_THROW(l.link.GetCalibrationSettings());
}

// The name function turns each case into a readable test name suffix; GoogleTest needs these
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Simulator, InjectedFaults,
    ::testing::Values(FaultCase{"DroppedReply", {"--drop-reply", "1"}},
                      FaultCase{"CorruptCrc", {"--corrupt-crc", "1"}},
                      FaultCase{"WrongCode", {"--wrong-code", "1"}},
                      FaultCase{"LateReply", {"--delay-reply", "1:1300"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LinkAgainstSimulator, WrongCodeReplyIsPassedOnAsUnsolicited) {
    Link l({"--wrong-code", "1"});
    EXPECT_THROW(l.link.GetFactorySettings(), EConnectionException);
    ASSERT_EQ(l.unsolicited.size(), 1u);
    EXPECT_NE(l.unsolicited[0][0], 5);
}

TEST(LinkAgainstSimulator, LateReplyWithTheLastCodeIsAbsorbed) {
    // The request has to time out before 1300 ms, and the 600 ms wait below must then reach past
    // that moment with events still handled. The late block carries the last awaited code, so it
    // is dropped instead of passed on.
    Link l({"--delay-reply", "1:1300"});
    EXPECT_THROW(l.link.GetFactorySettings(), EConnectionException);
    l.link.DelayTimer.Delay(600); // the late reply arrives in here
    EXPECT_TRUE(l.unsolicited.empty());
}

// The simulator answers in order, as the instrument does: the reply to row 0,
// held back 2.2 s (past its time-out and well past any short wait for a quiet
// line), comes before the replies to the requests after it. Each row read must
// still get its own row.
TEST(LinkAgainstSimulator, LateReplyIsNotTakenForTheNextRow) {
    const QString state = WriteTempFile(
        QStringLiteral("two-rows.json"),
        R"({"SensorTable": {"Rows": [{"Model": "ROW-ZERO"}, {"Model": "ROW-ONE"}]}})");
    Link l({"--state", state, "--delay-reply", "1:2200"});
    EXPECT_THROW(l.link.GetAnalogSensorTableRow(0), EConnectionException);
    // Asked while the reply to row 0 is still outstanding. Both requests are of the same kind, so
    // a link that took the first matching reply would return ROW-ZERO here.
    EXPECT_EQ(textField(l.link.GetAnalogSensorTableRow(1).Model), QStringLiteral("ROW-ONE"));
    EXPECT_EQ(textField(l.link.GetAnalogSensorTableRow(0).Model), QStringLiteral("ROW-ZERO"));
    EXPECT_EQ(l.link.DiscardedReplies(), 1u);
}

TEST(LinkAgainstSimulator, GarbageBetweenFramesCostsNothing) {
    Link l({"--garbage"});
    for (int i = 0; i < 40; ++i)
        ASSERT_NO_THROW(l.link.GetFactorySettings()) << "transaction " << i;
}

TEST(LinkAgainstSimulator, PacedAtLineRateStillAnswers) {
    Link l({"--paced"});
    EXPECT_NO_THROW(l.link.GetLatestCompare());
}

TEST(LinkAgainstSimulator, CalibrationModeStreamsAnalogSamples) {
    Link l({"--cal-rate", "50"});
    ASSERT_TRUE(l.link.SetCalibrationMode(true, pga1x));
    l.link.DelayTimer.Delay(300);
    ASSERT_GE(l.unsolicited.size(), 5u);
    for (const auto& b : l.unsolicited) {
        EXPECT_EQ(b[0], 32);
        EXPECT_GE(b.size(), 9u);
    }
    l.link.SetCalibrationMode(false, pga1x);
    // Lets samples already under way arrive before the count is taken; from then on it must stand
    // still.
    l.link.DelayTimer.Delay(100);
    const size_t after = l.unsolicited.size();
    l.link.DelayTimer.Delay(200);
    EXPECT_EQ(l.unsolicited.size(), after) << "streaming stops with calibration mode off";
}

TEST(LinkAgainstSimulator, AwaitingCode32TakesStreamedSamplesAsLateReplies) {
    Link l({"--cal-rate", "50"});
    ASSERT_TRUE(l.link.SetCalibrationMode(true, pga1x));
    l.link.GetPyraloAnalogSample(); // the last awaited code is now 32
    // Samples that came before code 32 was awaited were recorded as unsolicited and would spoil
    // the check below.
    l.unsolicited.clear();
    l.link.DelayTimer.Delay(200);
    EXPECT_TRUE(l.unsolicited.empty());
    l.link.GetRTCAdjustment(); // another code: streamed samples are passed on again
    l.link.DelayTimer.Delay(200);
    EXPECT_FALSE(l.unsolicited.empty());
}

TEST(LinkAgainstSimulator, KilledInstrumentFailsFastAndDisconnects) {
    Link l({"--drop-reply", "1"});
    QElapsedTimer t;
    t.start();
    // Fires while GetFactorySettings() is still waiting for the dropped reply, which works only
    // because that wait keeps the event loop running.
    QTimer::singleShot(100, [&] { l.sim.kill(); });
    EXPECT_FALSE(messageOf([&] { l.link.GetFactorySettings(); }).isEmpty());
    EXPECT_FALSE(l.link.Connected());
    EXPECT_EQ(l.endBusy, 1);
}
