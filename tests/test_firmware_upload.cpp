// Uploading firmware to the simulated instrument over a pseudo-terminal: every
// byte, the definition and the CRC arrive; refusal, a silent block, a cancel, a
// declined question and an invalid image each end with the right commands.
#include "FirmwareImage.h"
#include "FirmwareUpload.h"
#include "SimProcess.h"
#include "crc.h"
#include "dmComms.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace pyralo;
using namespace pyralo::test;

namespace {

// Repeatable bytes: the same n and seed give the same image. Bits 16 to 23 are used because the
// low bits of such a generator repeat after a few steps, and unsigned overflow wraps by
// definition.
std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    uint32_t x = seed;
    for (auto& b : v) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return v;
}

QString writeFile(const QString& name, const std::vector<uint8_t>& bytes) {
    return WriteTempFile(name, QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
}

// One call of the progress callback. The defaulted comparison lets whole lists of reports be
// checked at once.
struct Report {
    uint32_t progress, max;
    QString status;
    bool operator==(const Report&) const = default;
};

// The simulator with its request log and saved state, and the link on it.
struct Upload {
    // Must stay ahead of sim: members are initialised in the order they are declared, and sim's
    // arguments use this path. link comes after sim, so it is destroyed while the simulator still
    // exists.
    QString stateFile;
    TSimProcess sim;
    TCommsData link;
    std::vector<Report> reports;
    QStringList questions;
    bool answer = true;
    int busyBegins = 0, busyEnds = 0;
    // The default is larger than the size of any image used here, so nothing is cancelled unless a
    // test lowers it.
    uint32_t cancelAt = UINT32_MAX; // cancel once this much progress was reported

    // The callbacks are set after Connect, so whatever connecting does is not counted among the
    // reports and busy calls. They capture this, so an Upload must stay where it was built.
    explicit Upload(QStringList args = {}) : stateFile(nextStateFile()), sim(args << "--log" << "--save-state" << stateFile) {
        link.SetPortName(sim.devicePath());
        link.Connect();
        link.OnDownloadProgress = [this](TCommsData*, uint32_t p, uint32_t m, bool, const QString& s, bool& cancel) {
            reports.push_back({p, m, s});
            // A maximum of 0 marks the closing reset, when nothing is left to cancel.
            if (m != 0 && p >= cancelAt)
                cancel = true;
        };
        link.OnBeginBusy = [this](TCommsData*) { ++busyBegins; };
        link.OnEndBusy = [this](TCommsData*) { ++busyEnds; };
    }

    TFlashResult flash(const QString& file) {
        return link.FlashFirmware(file, [this](const QString& text) {
            questions << text;
            return answer;
        });
    }

    // Stops the simulator; the command codes it received, in order.
    std::vector<int> stop() {
        // The order matters: the link lets go of the device first, and the log is read once the
        // simulator has been told to end. Call firmwareState() after this, since the state file
        // holds just "{}" until the simulator saves to it.
        link.Disconnect();
        sim.terminate();
        std::vector<int> codes;
        static const QRegularExpression re(QStringLiteral("request \\d+: code (\\d+),"));
        for (auto it = re.globalMatch(sim.stderrText()); it.hasNext();)
            codes.push_back(it.next().captured(1).toInt());
        return codes;
    }

    // A key that is absent reads as 0, false or an empty string.
    QJsonObject firmwareState() const {
        QFile f(stateFile);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << stateFile.toStdString();
        return QJsonDocument::fromJson(f.readAll()).object().value("Firmware").toObject();
    }

    // The counter gives each Upload a state file of its own, so one test cannot read what another
    // one saved.
    static QString nextStateFile() {
        static int n = 0;
        return WriteTempFile(QStringLiteral("upload-state-%1.json").arg(++n), "{}");
    }
};

// The simulator saves the bytes it received as Base64 text.
std::vector<uint8_t> received(const QJsonObject& firmware) {
    const QByteArray b = QByteArray::fromBase64(firmware.value("Received").toString().toLatin1());
    return {b.begin(), b.end()};
}

// Writes a request list as runs of (code, count): {{70, 1}, {71, 2}} becomes 70, 71, 71. In these
// tests 70 starts an upload, 71 carries a block and 72 cancels.
std::vector<int> codes(std::initializer_list<std::pair<int, int>> runs) {
    std::vector<int> out;
    for (auto [code, n] : runs)
        out.insert(out.end(), static_cast<size_t>(n), code);
    return out;
}

} // namespace

TEST(FirmwareUpload, BinaryArrivesWholeWithDefinitionAndCrc) {
    // 1000 bytes are exactly four blocks of 250, so nothing has to be filled up and the bytes
    // received can be compared with the image directly.
    const auto image = pattern(1000, 5);
    const QString file = writeFile("fw1000.bin", image);
    Upload u({"--state", WriteTempFile("bump.json", R"({"Firmware": {"BumpVersionOnComplete": true}})")});
    const TFlashResult r = u.flash(file);
    EXPECT_EQ(r.Outcome, TFlashOutcome::Completed);
    EXPECT_EQ(r.SentBytes, 1000u);
    ASSERT_EQ(u.questions.size(), 1);
    EXPECT_EQ(u.questions[0], "The firmware from\n" + file + "\nwill now be transferred to the target.");

    const QString status = "Uploading 1000 bytes.";
    // Progress starts at 0 before the first block, grows by 250 with each block and ends with a
    // reset to 0 of 0 and no text.
    EXPECT_EQ(u.reports, (std::vector<Report>{{0, 1000, status}, {250, 1000, status}, {500, 1000, status},
                                              {750, 1000, status}, {1000, 1000, status}, {0, 0, ""}}));
    EXPECT_EQ(u.busyBegins, 5) << "the start and each block are transactions of their own";
    EXPECT_EQ(u.busyEnds, 5);
    // This call sends request 5, the last one in the list below. It comes after the busy counts
    // have been checked, so that they cover the upload alone.
    EXPECT_EQ(u.link.GetFactorySettings().FirmwareVersion, 13) << "the instrument took the image over";

    EXPECT_EQ(u.stop(), codes({{70, 1}, {71, 4}, {5, 1}}));
    const QJsonObject fw = u.firmwareState();
    EXPECT_EQ(fw.value("TotalLength").toInt(), 1000);
    EXPECT_EQ(fw.value("ChunkLength").toInt(), 250);
    EXPECT_EQ(fw.value("StartAddress").toInt(), 16384);
    // CRC is the value announced with the definition and ReceivedCRC the one for the bytes that
    // arrived. Both must match the checksum of the image itself.
    EXPECT_EQ(fw.value("CRC").toInt(), CalcCRC(image, image.size()));
    EXPECT_EQ(fw.value("ReceivedCRC").toInt(), CalcCRC(image, image.size()));
    EXPECT_EQ(received(fw), image);
    EXPECT_TRUE(fw.value("Applied").toBool());
    EXPECT_FALSE(fw.value("Cancelled").toBool());
}

TEST(FirmwareUpload, LastBlockIsFilledFromTheMap) {
    // 251 bytes of binary: the second block is byte 250 and 249 zeros.
    const auto image = pattern(251, 9);
    Upload u;
    EXPECT_EQ(u.flash(writeFile("fw251.bin", image)).Outcome, TFlashOutcome::Completed);
    // The last report is the reset, so the one before it is the last block's. It says 251 and not
    // 500, although two full blocks were sent.
    EXPECT_EQ(u.reports[u.reports.size() - 2], (Report{251, 251, "Uploading 251 bytes."}))
        << "progress never passes its maximum";
    EXPECT_EQ(u.stop(), codes({{70, 1}, {71, 2}}));
    const auto got = received(u.firmwareState());
    ASSERT_EQ(got.size(), 500u);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), got.begin()));
    EXPECT_TRUE(std::all_of(got.begin() + 251, got.end(), [](uint8_t b) { return b == 0; }));
}

// The upper-case suffix must be recognised too. Taken as binary, the text would start at 16384 and
// not at 0x100.
TEST(FirmwareUpload, SRecordGapsAndTailAreFF) {
    // 0x0100..0x0103 and 0x0200..0x0201: a gap between and FF after the end.
    const std::string text = "S0030000FC\nS107010001020304ED\nS1050200AABB93\nS9030000FC\n";
    Upload u;
    EXPECT_EQ(u.flash(writeFile("fw.S19", {text.begin(), text.end()})).Outcome, TFlashOutcome::Completed);
    EXPECT_EQ(u.stop(), codes({{70, 1}, {71, 2}}));
    const QJsonObject fw = u.firmwareState();
    EXPECT_EQ(fw.value("StartAddress").toInt(), 0x100);
    // From 0x100 up to and including 0x201 is 0x102 bytes, gap included. That takes two blocks of
    // 250, hence 500 bytes received.
    EXPECT_EQ(fw.value("TotalLength").toInt(), 0x102);
    const auto got = received(fw);
    ASSERT_EQ(got.size(), 500u);
    EXPECT_EQ((std::vector<uint8_t>(got.begin(), got.begin() + 5)), (std::vector<uint8_t>{1, 2, 3, 4, 0xFF}));
    // Indexes count from the start address, so address 0x200 is at 0x200 - 0x100 = 0x100.
    EXPECT_EQ(got[0x100], 0xAA);
    EXPECT_EQ(got[0x101], 0xBB);
    // The six data bytes, 1, 2, 3, 4, AA and BB, are the ones that are not FF.
    EXPECT_EQ(std::count(got.begin(), got.end(), 0xFF), 500 - 6);
    EXPECT_EQ(fw.value("ReceivedCRC").toInt(), fw.value("CRC").toInt());
    EXPECT_TRUE(fw.value("Applied").toBool());
}

TEST(FirmwareUpload, RefusedDuringARegistrationSendsNoData) {
    // The saved state puts the instrument in a registration before the link opens, so it refuses
    // the start command. The one report is the closing reset.
    Upload u({"--state", WriteTempFile("registering.json", R"({"Registering": true})")});
    const TFlashResult r = u.flash(writeFile("fw-refused.bin", pattern(600, 1)));
    EXPECT_EQ(r.Outcome, TFlashOutcome::Refused);
    EXPECT_EQ(u.reports, (std::vector<Report>{{0, 0, ""}}));
    EXPECT_EQ(u.stop(), codes({{70, 1}}));
}

TEST(FirmwareUpload, SilentBlockStopsTheUploadWithoutCancellation) {
    // Blocks count from 1. Blocks 1 and 2 are answered and make the 500 bytes in the exception;
    // block 3 is sent but not counted, so code 71 appears three times.
    Upload u({"--firmware-silent-at", "3"});
    try {
        u.flash(writeFile("fw-silent.bin", pattern(1000, 2)));
        FAIL() << "no error";
    } catch (const EFirmwareUploadInterrupted& e) {
        EXPECT_EQ(e.Message(), "Device did not respond to firmware datablock.");
        EXPECT_EQ(e.SentBytes, 500u);
        EXPECT_EQ(e.TotalLength, 1000u);
    }
    EXPECT_EQ(u.reports.back(), (Report{0, 0, ""}));
    // The exception must not leave a busy state open.
    EXPECT_EQ(u.busyBegins, u.busyEnds);
    EXPECT_EQ(u.stop(), codes({{70, 1}, {71, 3}})) << "nothing is retried, no cancellation";
    EXPECT_FALSE(u.firmwareState().value("Applied").toBool());
}

TEST(FirmwareUpload, CancelStopsBeforeTheNextBlockAndTellsTheInstrument) {
    Upload u;
    // The cancel is raised in the report after the second block. Code 72 then goes out in place of
    // a third 71, although 2000 bytes would take eight blocks.
    u.cancelAt = 500;
    const TFlashResult r = u.flash(writeFile("fw-cancel.bin", pattern(2000, 3)));
    EXPECT_EQ(r.Outcome, TFlashOutcome::Cancelled);
    EXPECT_EQ(r.SentBytes, 500u);
    EXPECT_EQ(u.reports.back(), (Report{0, 0, ""}));
    EXPECT_EQ(u.stop(), codes({{70, 1}, {71, 2}, {72, 1}}));
    const QJsonObject fw = u.firmwareState();
    EXPECT_TRUE(fw.value("Cancelled").toBool());
    EXPECT_FALSE(fw.value("Applied").toBool());
}

TEST(FirmwareUpload, DeclinedQuestionSendsNothing) {
    Upload u;
    // The question comes before the start command, so a declined upload leaves no request in the
    // log. The progress reset is still reported.
    u.answer = false;
    EXPECT_EQ(u.flash(writeFile("fw-declined.bin", pattern(300, 4))).Outcome, TFlashOutcome::Declined);
    EXPECT_EQ(u.questions.size(), 1);
    EXPECT_EQ(u.reports, (std::vector<Report>{{0, 0, ""}}));
    EXPECT_TRUE(u.stop().empty());
}

TEST(FirmwareUpload, InvalidImageIsNeverAskedAboutNorSent) {
    // The checksum is wrong on purpose: 04 + 01 + 00 + AA is AF, whose complement is 50 and not
    // 51.
    const std::string bad = "S1040100AA51\nS9030000FC\n";
    Upload u;
    EXPECT_THROW(u.flash(writeFile("fw-bad.s19", {bad.begin(), bad.end()})), EFirmwareImageError);
    EXPECT_TRUE(u.questions.isEmpty());
    EXPECT_EQ(u.reports, (std::vector<Report>{{0, 0, ""}}));
    // A file that cannot be read has an exception type of its own, apart from one with bad
    // content. Neither leads to a request.
    EXPECT_THROW(u.flash(QDir::temp().filePath("no-such-firmware.bin")), EFirmwareFileError);
    EXPECT_TRUE(u.stop().empty());
}
