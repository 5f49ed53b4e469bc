// The voltage generator against its simulator behind the unix: HID seam: the
// exact MCP2210 reports of InitVG, SetAmplitude and Enable, busy retries, every
// error path with the bridge library's code, recovery after a failure, manual
// mode, and the HID watch with a fake enumerator.
#include "dmVG.h"
#include "Mcp2210.h"
#include "Mcp2210Codes.h"
#include "SimulatedGenerator.h"
#include "VGWords.h"
#include "WaitFor.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace pyralo;
using namespace pyralo::test;

namespace {

// Renders the first count bytes as two-digit upper-case pairs with one space between them, the
// same form as the expected strings: 0x42, 0x03, 0x00 with a count of 3 give "42 03 00". The count
// must not exceed the size of the report.
QString Hex(const TSimReport& r, size_t count) {
    QStringList bytes;
    for (size_t i = 0; i < count; ++i)
        bytes << QStringLiteral("%1").arg(r[i], 2, 16, QLatin1Char('0')).toUpper();
    return bytes.join(' ');
}

// Each expected report as the hex of its leading bytes; the rest must be zero.
void ExpectReports(const std::vector<TSimReport>& got, const std::vector<const char*>& expected) {
    // A failed ASSERT leaves this helper and not the calling test. It has to come first, because
    // the loop indexes got by the length of expected.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const QString want = QString::fromLatin1(expected[i]);
        // The number of pairs decides how many bytes are compared as text: "42 03 00 00 24 20 A0"
        // gives 7, so bytes 0 to 6 must match and the bytes from 7 on must be zero. A lone "42"
        // therefore also demands that the rest of the report is zero.
        const size_t count = static_cast<size_t>(want.split(' ').size());
        EXPECT_EQ(Hex(got[i], count), want) << "report " << i;
        for (size_t k = count; k < got[i].size(); ++k)
            EXPECT_EQ(got[i][k], 0) << "report " << i << " byte " << k;
    }
}

// A HID list the test controls.
struct TFakeHid {
    // nullopt stands for a scan that failed, an empty list for a scan that found nothing.
    // WatchAttachesAndDetachesOnPlugAndUnplug relies on the two being treated differently.
    std::optional<QList<THidDeviceInfo>> Devices = QList<THidDeviceInfo>{};
    // Filled by Watch, and called by the tests in place of a system notice. It is empty until
    // Watch has run, and calling an empty std::function throws.
    std::function<void()> Changed;
    int Scans = 0;
};

class TFakeHidEnumerator : public IHidEnumerator {
public:
    // The enumerator is handed over to TVGData, so the test keeps a share of the list's state and
    // can change it afterwards.
    explicit TFakeHidEnumerator(std::shared_ptr<TFakeHid> hid) : FHid(std::move(hid)) {}
    std::optional<QList<THidDeviceInfo>> Enumerate() override {
        ++FHid->Scans;
        return FHid->Devices;
    }
    bool Watch(std::function<void()> changed) override {
        FHid->Changed = std::move(changed);
        return true;
    }

private:
    std::shared_ptr<TFakeHid> FHid;
};

// Plug lists it ahead of the generator, so code that simply took the first entry would pick the
// wrong device.
const THidDeviceInfo Keyboard{"/dev/hidraw0", 0x046D, 0xC31C};

class Generator : public ::testing::Test {
protected:
    // Declared before FSim and FVG, hence destroyed after them: the directory of the socket
    // outlives both of its ends.
    QTemporaryDir FDir;
    QString FPath = QDir(FDir.path()).filePath("vg");
    // Shared with the simulator, so a test can read the voltage on the bench and not just the
    // reports that asked for it.
    std::shared_ptr<TBenchVoltage> FBench = std::make_shared<TBenchVoltage>();
    TSimulatedGenerator FSim{FBench};
    std::shared_ptr<TFakeHid> FHid = std::make_shared<TFakeHid>();
    std::unique_ptr<TVGData> FVG;
    QStringList FAsked;
    QStringList FEvents;
    QStringList FErrors;

    void SetUp() override {
        FSim.Start(FPath);
        FVG =
            std::make_unique<TVGData>("unix:" + FPath, std::make_unique<TFakeHidEnumerator>(FHid));
        // Short waits keep the tests quick. UnplugDuringInitDoesNotCloseTheBridgeUnderIt raises
        // the initial delay again because it needs room for an event in the middle of the set-up.
        FVG->SetInitDelay(20);
        FVG->SetReplyTimeout(300);
        FVG->HidDevices().SetDebounce(10);
        FVG->AskOperator = [this](const QString& text) { FAsked << text; };
        FVG->OnError = [this](const QString& text) { FErrors << text; };
        QObject::connect(FVG.get(), &TVGData::OnVGAttached, [this] { FEvents << "attached"; });
        QObject::connect(FVG.get(), &TVGData::OnVGDetached, [this] { FEvents << "detached"; });
    }

    // The path is the same string that TVGData was constructed with, and the identifiers are the
    // generator's, so the entry matches in both respects.
    THidDeviceInfo GeneratorDevice() const {
        return {"unix:" + FPath, VG_VENDOR_ID, VG_PRODUCT_ID};
    }
    // Changes what the next scan will return and nothing else. TVGData learns of it through FindVG
    // or through FHid->Changed.
    void Plug(bool present) {
        FHid->Devices = present ? QList<THidDeviceInfo>{Keyboard, GeneratorDevice()}
                                : QList<THidDeviceInfo>{Keyboard};
    }
    // Leaves the generator open and configured with an empty request log, so that a test sees just
    // the reports of its own calls. FindVG already sends the whole set-up, which is why the log is
    // cleared last.
    void Attach() {
        Plug(true);
        FVG->FindVG();
        ASSERT_TRUE(FVG->Open());
        FSim.ClearRequests();
    }
    // Starts from a default TGeneratorFaults, so a fault given by an earlier call is replaced and
    // not added to.
    void Fault(uint8_t command, uint8_t status) {
        TGeneratorFaults f;
        f.FailCommand[command] = status;
        FSim.SetFaults(f);
    }
    // Turns an EVGError into its message, which lets a test compare step and code in one string.
    // Exceptions of unrelated types pass through and fail the test, and "no failure" marks an
    // action that returned normally.
    QString Failure(const std::function<void()>& action) {
        try {
            action();
        } catch (const EVGError& e) {
            return e.Message();
        }
        return "no failure";
    }
};

} // namespace

// The code is the voltage scaled to 24 bits, volts * 2^24 / 1.61244, rounded to a whole number.
// For 1.2 V this is about 12485835, which is 0xBE84CB.
TEST(AmplitudeCode, KnownCodesAndRange) {
    const struct {
        float volts;
        uint32_t code;
    } cases[] = {
        {1.2f, 0xBE84CB},
        {0.01875f, 0x02FA13},
        {0.0f, 0},
        {1.6124f, 0xFFFE60}, // python3: round(float32(1.6124) * 2**24 / 1.61244)
    };
    for (const auto& c : cases)
        EXPECT_EQ(AmplitudeCode(c.volts), c.code) << c.volts;
    // The range includes 0 and excludes 1.61244, whose code would be 2^24 and need a 25th bit. The
    // tiny negative value scales to about -1, so it must not slip through as zero. NaN compares
    // false with every number, so a range test has to be written in a way that still refuses it.
    for (float bad : {-0.001f, -0.0000001f, 1.61244f, 1.7f, 100.0f, std::nanf(""), INFINITY})
        EXPECT_THROW(AmplitudeCode(bad), EAmplitudeRange) << bad;
}

TEST_F(Generator, InitVGSendsTheseReports) {
    Plug(true);
    FVG->FindVG();
    ASSERT_TRUE(FErrors.isEmpty()) << FErrors.join('\n').toStdString();
    // With the generator present FindVG gives the signal twice, while a change noticed by the
    // watch gives it once, as WatchAttachesAndDetachesOnPlugAndUnplug expects.
    EXPECT_EQ(FEvents, (QStringList{"attached", "attached"}));
    // Numbers in the 40 report are low byte first: 20 A1 07 00 is 0x0007A120, or 500000, and FF 01
    // is 0x1FF. In a 42 report the second byte is the number of data bytes, which begin at the
    // fifth byte, so "42 03 00 00 24 20 A0" carries 24 20 A0 and a lone 42 carries none.
    ExpectReports(
        FSim.Requests(),
        {
            "20",
            // GP0 a GPIO; default output bit 0 set; direction bit 0 cleared; no wake-up etc.
            "21 00 00 00 00 00 00 00 01 00 00 00 00 FF 01 FE 01",
            // 500000 bit/s, idle CS 1FF, active 1EF, delays 1 0 0, 3 bytes, mode 1
            "40 00 00 00 20 A1 07 00 FF 01 EF 01 01 00 00 00 00 00 03 00 01",
            "42 03 00 00 24 20 A0",
            "42",
            "41",
            "42 03 00 00 24 20 A1",
            "42",
            "41",
            "42 03 00 00 24 20 E0",
            "42",
        });
    const TConverterState c = FSim.Converter();
    // Matching reports do not show that the converter accepted them, so its resulting state is
    // checked as well.
    EXPECT_EQ(c.Mode, TConverterState::Normal);
    EXPECT_EQ(c.RejectedTransfers, 0);
    EXPECT_FALSE(c.OutputOn);
}

// The word is 40 followed by the 24-bit code with its high byte first, so 1.2 V sends BE 84 CB.
// For 0 V the expected text ends at 40 and ExpectReports requires the three code bytes to be zero.
TEST_F(Generator, SetAmplitudeSendsTheWordWithTheInitSettings) {
    const struct {
        float volts;
        const char* transfer;
    } cases[] = {{1.2f, "42 04 00 00 40 BE 84 CB"},
                 {0.01875f, "42 04 00 00 40 02 FA 13"},
                 {0.0f, "42 04 00 00 40"}};
    Attach();
    for (const auto& c : cases) {
        // Without clearing the log for each case the number of requests could not tell whether the
        // 40 report was sent. InitVG leaves the transaction at 3 bytes, so the first amplitude
        // takes four reports and a later one three.
        FSim.ClearRequests();
        FVG->SetAmplitude(c.volts);
        const auto requests = FSim.Requests();
        // The first amplitude changes the transaction to 4 bytes; later ones find it so.
        if (requests.size() == 4)
            ExpectReports(requests,
                          {"41", "40 00 00 00 20 A1 07 00 FF 01 EF 01 01 00 00 00 00 00 04 00 01",
                           c.transfer, "42"});
        else
            ExpectReports(requests, {"41", c.transfer, "42"});
    }
    EXPECT_EQ(FSim.Converter().RejectedTransfers, 0);
}

TEST_F(Generator, EnableSwitchesGP0AndTheBenchSeesTheVoltage) {
    Attach();
    FVG->SetAmplitude(1.2f);
    FSim.ClearRequests();
    FVG->Enable(true);
    // The output is on when bit 0 is low: the pins go from 0x1FF to 0x1FE, sent low byte first as
    // FE 01. The 31 report reads the pins beforehand, so the other bits can be written back as
    // they were.
    ExpectReports(FSim.Requests(), {"31", "30 00 00 00 FE 01"});
    EXPECT_TRUE(FSim.Converter().OutputOn);
    // One step of the 24-bit code is about 0.1 microvolt, so the tolerance of 1e-6 V covers the
    // rounding of the code and of the float.
    EXPECT_NEAR(FBench->Get(), 1.2, 1e-6);
    FSim.ClearRequests();
    FVG->Enable(false);
    ExpectReports(FSim.Requests(), {"31", "30 00 00 00 FF 01"});
    EXPECT_EQ(FBench->Get(), 0.0);
}

TEST_F(Generator, BusyAnswersAreRetriedUpToTheLimit) {
    TGeneratorFaults f;
    f.BusyTransfers = 5;
    FSim.SetFaults(f);
    Plug(true);
    FVG->FindVG();
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join('\n').toStdString();
    EXPECT_EQ(FSim.Converter().Mode, TConverterState::Normal);

    Attach();
    // One busy answer more than the retries allow, so the transfer is given up. The five answers
    // above stay within the limit and go unnoticed by the caller.
    f.BusyTransfers = mcp2210::MaxBusyRetries + 1;
    FSim.SetFaults(f);
    EXPECT_EQ(Failure([&] { FVG->SetAmplitude(1.0f); }),
              "Set amplitude of Voltage Generator failed: -205");
    // The failure closes the bridge, but the device is still in the HID list. Open and Connected
    // therefore differ here.
    EXPECT_FALSE(FVG->Open());
    EXPECT_TRUE(FVG->Connected());
}

// The cases follow the set-up's steps. The statuses FB, FC and F9 share the code -200, while F8
// and F7 have codes of their own, so the text of the message is needed to tell which step failed.
TEST_F(Generator, EachInitFailureNamesItsStepAndCode) {
    const struct {
        uint8_t command;
        uint8_t status;
        const char* message;
    } cases[] = {
        {0x20, 0xFB, "Get setup of Voltage Generator GPIO failed: -200"},
        {0x21, 0xFC, "Set setup of Voltage Generator GPIO failed: -200"},
        {0x40, 0xF8, "SPI setup of Voltage Generator failed: -203"},
        {0x42, 0xF7, "SPI setup of Voltage Generator failed: -204"},
        {0x41, 0xF9, "Calibration of Voltage Generator failed: -200"},
    };
    for (const auto& c : cases) {
        Fault(c.command, c.status);
        EXPECT_EQ(Failure([&] { FVG->InitVG(); }), c.message);
        EXPECT_FALSE(FVG->Open());
    }
    FSim.SetFaults({});
    TGeneratorFaults silent;
    // No report is answered, so the very first step fails, with a code that differs from those for
    // an error status.
    silent.Silent = true;
    FSim.SetFaults(silent);
    EXPECT_EQ(Failure([&] { FVG->InitVG(); }), "Get setup of Voltage Generator GPIO failed: -110");
    FSim.SetFaults({});
    // With the simulator stopped there is nothing to open, and the failure comes before the first
    // report.
    FSim.Stop();
    EXPECT_EQ(Failure([&] { FVG->InitVG(); }),
              "Failed to open connection to Voltage Generator: -101");
}

TEST_F(Generator, OperationFailuresCloseAndTheNextUseInitialisesAgain) {
    const struct {
        uint8_t command;
        std::function<void(TVGData&)> action;
        const char* message;
    } cases[] = {
        {0x42, [](TVGData& vg) { vg.SetAmplitude(0.5f); },
         "Set amplitude of Voltage Generator failed: -200"},
        {0x31, [](TVGData& vg) { vg.Enable(true); }, "GPIO read of Voltage Generator failed: -200"},
        {0x30, [](TVGData& vg) { vg.Enable(true); },
         "Enable control of Voltage Generator failed: -200"},
    };
    // Attached once for all the cases: each later case starts from the bridge that the recovery of
    // the previous one has opened.
    Attach();
    for (const auto& c : cases) {
        Fault(c.command, 0xFB);
        EXPECT_EQ(Failure([&] { c.action(*FVG); }), c.message);
        EXPECT_FALSE(FVG->Open());
        // Recovery without a replug: the next use opens and configures again.
        FSim.SetFaults({});
        FSim.ClearRequests();
        c.action(*FVG);
        EXPECT_TRUE(FVG->Open());
        ASSERT_FALSE(FSim.Requests().empty());
        // 0x20 is the first report of InitVG. Finding it in front shows that the whole set-up ran
        // again before the action itself.
        EXPECT_EQ(FSim.Requests().front()[0], 0x20);
    }
}

// A generator whose converter side fails (SPI transfers) can still be switched
// off: the output switch is a pin of the bridge, and switching off opens the
// bridge without the converter's set-up that would fail again. Each fault of
// the simulator gives the bridge library's code for it.
TEST_F(Generator, ASwitchStillAnsweringSwitchesOffWhatTheConverterCannotSet) {
    const struct {
        const char* name;
        std::function<void(TGeneratorFaults&)> fault;
        const char* message;
    } cases[] = {
        {"error status", [](TGeneratorFaults& f) { f.FailCommand[0x42] = 0xF7; },
         "Set amplitude of Voltage Generator failed: -204"},
        {"busy for ever", [](TGeneratorFaults& f) { f.BusyTransfers = -1; },
         "Set amplitude of Voltage Generator failed: -205"},
        {"silent", [](TGeneratorFaults& f) { f.Silent = true; },
         "Set amplitude of Voltage Generator failed: -110"},
        {"wrong echo", [](TGeneratorFaults& f) { f.WrongEcho = true; },
         "Set amplitude of Voltage Generator failed: -201"},
        {"short reports", [](TGeneratorFaults& f) { f.ShortReports = true; },
         "Set amplitude of Voltage Generator failed: -111"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fault of the previous round has to go before Attach, whose set-up transfers would
        // otherwise run into it.
        FSim.SetFaults({});
        Attach();
        FVG->SetAmplitude(1.2f);
        FVG->Enable(true);
        ASSERT_NEAR(FBench->Get(), 1.2, 1e-6);
        TGeneratorFaults f;
        c.fault(f);
        f.OnlyCommand = 0x42; // the transfers to the converter only
        FSim.SetFaults(f);
        EXPECT_EQ(Failure([&] { FVG->SetAmplitude(0.6f); }), c.message);
        EXPECT_FALSE(FVG->Open());
        EXPECT_TRUE(FSim.Converter().OutputOn) << "the failure itself switches nothing";
        FSim.ClearRequests();
        EXPECT_EQ(Failure([&] { FVG->Enable(false); }), "no failure");
        // The bridge was closed by the failure, yet no 20, 21 or 40 report appears: switching off
        // opens it and goes straight to the pins.
        ExpectReports(FSim.Requests(), {"31", "30 00 00 00 FF 01"});
        EXPECT_FALSE(FSim.Converter().OutputOn);
        EXPECT_EQ(FBench->Get(), 0.0);
        // Mended: the next amplitude sets the converter up again first.
        FSim.SetFaults({});
        FSim.ClearRequests();
        FVG->SetAmplitude(0.3f);
        ASSERT_FALSE(FSim.Requests().empty());
        // Enable(false) opened the bridge without configuring the converter, so the set-up is
        // still owed and must precede the new amplitude.
        EXPECT_EQ(FSim.Requests().front()[0], 0x20);
        EXPECT_EQ(FSim.Converter().Mode, TConverterState::Normal);
    }
}

// The faults wait for the output to go on when asked to: a calibration then
// fails in its middle.
TEST_F(Generator, FaultsAfterOutputOnWaitForIt) {
    Attach();
    TGeneratorFaults f;
    f.FailCommand[0x42] = 0xF7;
    // The first SetAmplitude also uses command 0x42 and has to pass. Only once Enable has switched
    // the output on does the same command fail.
    f.AfterOutputOn = true;
    FSim.SetFaults(f);
    FVG->SetAmplitude(1.2f);
    FVG->Enable(true);
    EXPECT_EQ(Failure([&] { FVG->SetAmplitude(0.6f); }),
              "Set amplitude of Voltage Generator failed: -204");
}

TEST_F(Generator, AmplitudeOutOfRangeIsRefusedBeforeAnythingIsSent) {
    Attach();
    for (float bad : {-0.1f, 1.61244f, 2.0f}) {
        EXPECT_THROW(FVG->SetAmplitude(bad), EAmplitudeRange) << bad;
        // Not even the 41 report that normally begins SetAmplitude may have been sent, so the
        // range is checked before the bridge is used.
        EXPECT_TRUE(FSim.Requests().empty());
    }
}

TEST_F(Generator, ManualModeAsksTheOperator) {
    Plug(false);
    FVG->FindVG();
    EXPECT_EQ(FEvents, QStringList{"detached"});
    // Without a generator the same calls become requests to the operator. The voltage is given in
    // millivolts with two decimals, so 1.2 V reads 1200.00 mV.
    FVG->SetAmplitude(1.2f);
    FVG->Enable(true);
    FVG->Enable(false);
    FVG->SetDefault();
    EXPECT_EQ(FAsked, (QStringList{"Set voltage to 1200.00 mV", "Enable voltage", "Disable voltage",
                                   "Set voltage to defaults"}));
    EXPECT_TRUE(FSim.Requests().empty());
}

TEST_F(Generator, WatchAttachesAndDetachesOnPlugAndUnplug) {
    Plug(false);
    FVG->FindVG();
    // Drops the "detached" that FindVG gave for the missing generator, so that the list below
    // holds the watch's own signals.
    FEvents.clear();
    Plug(true);
    FHid->Changed();
    FHid->Changed(); // a burst of reports: one scan
    ASSERT_TRUE(WaitFor([this] { return !FEvents.isEmpty(); }));
    // Waits well beyond the debounce time of 10, so that a second scan started by the second
    // notice would have shown itself as another "attached".
    RunEventsFor(100);
    EXPECT_EQ(FEvents, QStringList{"attached"});
    EXPECT_TRUE(FVG->Open());
    // Attach switches the output off.
    EXPECT_FALSE(FSim.Converter().OutputOn);

    // A failed scan keeps the list: no detach.
    FHid->Devices = std::nullopt;
    FHid->Changed();
    RunEventsFor(100);
    EXPECT_EQ(FEvents, QStringList{"attached"});
    // The keyboard and the generator from the last successful scan.
    EXPECT_EQ(FVG->HidDevices().NumberOfHidDevices(), 2);

    Plug(false);
    FHid->Changed();
    ASSERT_TRUE(WaitFor([this] { return FEvents.size() == 2; }));
    EXPECT_EQ(FEvents.last(), "detached");
    EXPECT_FALSE(FVG->Connected());
    EXPECT_FALSE(FVG->Open());
}

TEST_F(Generator, UnplugDuringInitDoesNotCloseTheBridgeUnderIt) {
    FVG->SetInitDelay(300);
    Plug(true);
    // Unplugged while InitVG waits between its words.
    QTimer::singleShot(50, [this] {
        Plug(false);
        FHid->Changed();
    });
    // The timer can fire inside this call because InitVG lets events run while it waits. If the
    // change were acted on at once, the bridge would close in the middle of the words and FErrors
    // would not be empty.
    FVG->FindVG();
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join('\n').toStdString();
    EXPECT_EQ(FSim.Converter().Mode, TConverterState::Normal);
    // The change is handled once the initialisation is over.
    ASSERT_TRUE(WaitFor([this] { return FEvents.contains("detached"); }));
    EXPECT_FALSE(FVG->Open());
}

namespace {

// A transport that loses the last byte of every report it writes.
class TShortWriter : public IHidTransport {
public:
    // One less than the full size is the sole sign of the loss, so the bridge has to compare the
    // returned count and not just look for a negative value.
    int Write(const THidReport&) override { return static_cast<int>(HidReportSize) - 1; }
    // Reading would succeed with a full report of zeros, so the error expected below cannot come
    // from a missing answer.
    int Read(THidReport& report, int) override {
        report.fill(0);
        return static_cast<int>(HidReportSize);
    }
};

} // namespace

TEST(Mcp2210, ShortWriteIsAFailure) {
    TMcp2210 bridge(std::make_unique<TShortWriter>());
    uint32_t pins = 0;
    EXPECT_EQ(bridge.GetGpioPinVal(pins), mcp2210::E_ERR_HID_RW_FILEIO);
}
