// Erasing the instrument's memory after a download, against the simulated
// instrument on a pseudo-terminal: every way the download or its kept file can
// fall short refuses, sends no erase and leaves the memory as it was (read back
// from the simulator); a whole download kept whole erases it.
#include "EraseAfterDownload.h"
#include "RawDownloadFile.h"
#include "SimMemoryFixtures.h"
#include "SimulatedInstrument.h"
#include "dmComms.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace pyralo;

namespace {

// Day goes into the start date in June 2024 as well as into the generated records, so two
// registrations made for different days can be told apart. The mask names two sensors.
TMemoryRegistration Generated(uint8_t Day, uint32_t Steps) {
    TMemoryRegistration r;
    r.Header.Start = TClockDateTime{0, 0, 12, 1, Day, 6, 2024};
    r.Header.Interval = 60;
    r.Header.SensorMask = smSmart0 | smAnalog;
    r.Records = TGeneratedRecords{TWaveShape::Sine, Steps, Day};
    return r;
}

// The item size is set before anything is added. The count of two matters to the tests: the
// question must say "2 registrations", and one of the table's rows keeps only the first of them to
// make a file that differs from what came.
TInstrumentState TwoRegistrations() {
    TInstrumentState s = TInstrumentState::defaults();
    s.Memory.setRecordsPerItem(10);
    s.Memory.add(Generated(1, 20));
    s.Memory.add(Generated(2, 5));
    return s;
}

// The download of this memory still completes and skips no item, so only decoding the kept file
// can give the reason to refuse.
TInstrumentState EndsMidStep() {
    TInstrumentState s = TInstrumentState::defaults();
    pyralo::test::AddRegistrationEndingMidStep(s.Memory);
    return s;
}

// Order of use: DownloadAndKeep fills sim, came and kept, a test may then spoil kept or its file,
// Erase runs the code under test, and the simulator's own state is compared with the figures taken
// before the download. sim is null until DownloadAndKeep has run.
class EraseAfterDownload : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::unique_ptr<TSimulatedInstrument> sim;
    TCommsData link;
    // Counts requests and not their effect, so an erase that was sent but changed nothing still
    // shows.
    int erasesSent = 0;
    TRegistrations came;
    // Holds a pointer to came and not a copy, so came must stay alive and in place as long as kept
    // is used.
    TKeptDownload kept;
    QStringList questions;
    // Yes by default, so that a refusal must come from the checks and cannot be the user's no in
    // disguise.
    bool answer = true;
    uint32_t filledBefore = 0;
    size_t entriesBefore = 0;

    // Downloads the simulator's memory and keeps it as a raw file, as the flows do.
    void DownloadAndKeep(TInstrumentState state) {
        sim = std::make_unique<TSimulatedInstrument>(std::move(state));
        const QString path = sim->start();
        // Connected before the link opens, so that no request goes uncounted. Request code 30 is
        // the erase; the second argument is ignored.
        QObject::connect(sim.get(), &TSimulatedInstrument::requestHandled,
                         [this](int code, bool) { erasesSent += code == 30; });
        link.SetPortName(path);
        link.Connect();
        // A failed ASSERT leaves only this helper and not the test that called it, which is why
        // the tests check kept.Complete again right after the call.
        ASSERT_TRUE(link.Connected());
        filledBefore = sim->state().Memory.filledBytes();
        entriesBefore = sim->state().Memory.entries().size();
        // With an empty memory the later comparison would hold even after an erase, and prove
        // nothing.
        ASSERT_GT(filledBefore, 0u);
        // The result and the skipped items are separate: a download can reach the end of the
        // memory and still have items it could not place.
        kept.Complete = link.DownloadRegistrations(came, &kept.Skipped);
        kept.Registrations = &came;
        // Read right after the download, since it is the size of the latest readout. The
        // RecordedSince row lowers it by 12 bytes, so the memory seems to have grown since.
        kept.ReadoutBytes = link.LastReadoutSize();
        kept.File = dir.filePath("kept.pyralo");
        // The false is the cut-off mark; the MarkedCutOff row saves the same registrations with
        // true.
        SaveRawDownload(
            kept.File,
            TRawDownload{
                "PY-0012345", "2023-09-18", QDateTime::currentDateTimeUtc(), came, false, {}});
    }

    // Each question is stored before it is answered, so a test can check whether the user was
    // asked as well as what the text said.
    TEraseResult Erase() {
        return EraseMemoryAfterDownload(link, kept, [this](const QString& question) {
            questions << question;
            return answer;
        });
    }

    // Looks at the simulator directly and not at what the erase reports about itself.
    void ExpectMemoryUntouched() {
        EXPECT_EQ(erasesSent, 0) << "no erase request reached the instrument";
        EXPECT_EQ(sim->state().Memory.filledBytes(), filledBefore);
        EXPECT_EQ(sim->state().Memory.entries().size(), entriesBefore);
    }
};

// The file is flushed and closed when f goes out of scope, so the new bytes are on disk before the
// erase reads them.
void Overwrite(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// EXPECT and not ASSERT, because a fatal assertion can only stand in a function that returns void.
QByteArray Read(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

TEST_F(EraseAfterDownload, AWholeDownloadKeptWholeIsErasedAfterTheQuestionNamesTheFile) {
    DownloadAndKeep(TwoRegistrations());
    ASSERT_TRUE(kept.Complete);
    ASSERT_EQ(came.size(), 2u);
    const TEraseResult r = Erase();
    EXPECT_EQ(r.Outcome, TEraseOutcome::Erased) << r.Text.toStdString();
    // Fatal, because the next lines index the first question.
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].contains(kept.File)) << questions[0].toStdString();
    EXPECT_TRUE(questions[0].contains("2 registrations")) << questions[0].toStdString();
    EXPECT_TRUE(r.Text.contains(kept.File)) << "the result says where the data is";
    EXPECT_EQ(erasesSent, 1);
    EXPECT_EQ(sim->state().Memory.filledBytes(), 0u);
    EXPECT_TRUE(sim->state().Memory.entries().empty());
    // A known zero: an empty optional would not compare equal to it.
    EXPECT_EQ(r.FilledAfter, std::optional<uint32_t>(0));
    EXPECT_EQ(r.RecordText(), "erased");
}

struct Refusal {
    const char* Name;
    // Makes one thing wrong in a download that could otherwise be erased, either in the record or
    // in the file on disk. The registrations that came are const and stay as downloaded.
    std::function<void(TKeptDownload&, const TRegistrations& came)> Spoil;
    // A part of the expected text, enough to tell this reason from the other rows' reasons.
    const char* Says;
    bool Asked = false; // the user was asked (and said no)
};

class RefusedErase : public EraseAfterDownload, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedErase, LeavesTheMemoryAsItWas) {
    DownloadAndKeep(TwoRegistrations());
    ASSERT_TRUE(kept.Complete);
    // Only the row with Asked set answers no. In the others a question asked by mistake would get
    // a yes and lead to an erase, which the last check would catch.
    answer = !GetParam().Asked;
    // Must come after the download is saved, since several rows alter or remove the file.
    GetParam().Spoil(kept, came);
    const TEraseResult r = Erase();
    EXPECT_EQ(r.Outcome, GetParam().Asked ? TEraseOutcome::Declined : TEraseOutcome::Refused);
    EXPECT_TRUE(r.Text.startsWith("The PYRALO's memory was not erased")) << r.Text.toStdString();
    EXPECT_TRUE(r.Text.contains(QLatin1String(GetParam().Says))) << r.Text.toStdString();
    EXPECT_EQ(questions.size(), GetParam().Asked ? 1 : 0) << "asked only when the answer counts";
    ExpectMemoryUntouched();
}

// One row for each way to fall short, so a failure points at a single check. The last argument
// makes Name part of the test's name, so names must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedErase,
    ::testing::Values(
        Refusal{"Cancelled",
                [](TKeptDownload& k, const TRegistrations&) {
                    k.Complete = false;
                    // The reason given here must reach the user's text. The CutOff row sets only
                    // Complete and expects the general wording instead.
                    k.Stopped = QStringLiteral("the download was cancelled");
                },
                "the download was cancelled"},
        Refusal{"CutOff", [](TKeptDownload& k, const TRegistrations&) { k.Complete = false; },
                "did not reach the end of its memory"},
        Refusal{"ItemsSkipped",
                [](TKeptDownload& k, const TRegistrations&) {
                    // Complete stays true, so a single skipped item must be enough to refuse.
                    k.Skipped << QStringLiteral("Item 3: skipped.");
                },
                "could not place every item"},
        Refusal{"NotSaved", [](TKeptDownload& k, const TRegistrations&) { k.File.clear(); },
                "could not be saved"},
        Refusal{"FileGone", [](TKeptDownload& k, const TRegistrations&) { QFile::remove(k.File); },
                "could not be synced"},
        Refusal{"FlippedByte",
                [](TKeptDownload& k, const TRegistrations&) {
                    QByteArray b = Read(k.File);
                    // Flips the lowest bit of one byte near the end, for example 0x41 to 0x40. The
                    // length stays the same, so the file's size cannot give the change away.
                    b[b.size() - 30] = char(b[b.size() - 30] ^ 0x01);
                    Overwrite(k.File, b);
                },
                "checksum"},
        Refusal{"AnotherDownloadUnderItsName",
                [](TKeptDownload& k, const TRegistrations& came) {
                    // This file is well formed with a checksum of its own, but holds one
                    // registration of the two. Only a comparison with what came can tell.
                    SaveRawDownload(
                        k.File, TRawDownload{"PY-0012345", "2023-09-18", {}, {came[0]}, false, {}});
                },
                "does not hold what came"},
        Refusal{"MarkedCutOff",
                [](TKeptDownload& k, const TRegistrations& came) {
                    // The registrations equal those that came, so the mark alone must cause the
                    // refusal.
                    SaveRawDownload(k.File,
                                    TRawDownload{"PY-0012345", "2023-09-18", {}, came, true, {}});
                },
                "cut off"},
        Refusal{"RecordedSince",
                [](TKeptDownload& k, const TRegistrations&) { k.ReadoutBytes -= 12; },
                "download again"},
        Refusal{"UserSaysNo", [](TKeptDownload&, const TRegistrations&) {}, "erased.", true}),
    [](const auto& info) { return std::string(info.param.Name); });

// The memory holds a registration cut one record into a time step: the download
// reaches the end and is kept, but its file does not decode whole.
TEST_F(EraseAfterDownload, ADownloadThatDoesNotDecodeWholeIsNotErased) {
    DownloadAndKeep(EndsMidStep());
    ASSERT_TRUE(kept.Complete);
    // Rules out the skipped-items check as the cause of the refusal below.
    ASSERT_TRUE(kept.Skipped.isEmpty());
    const TEraseResult r = Erase();
    EXPECT_EQ(r.Outcome, TEraseOutcome::Refused);
    EXPECT_TRUE(r.Text.contains("did not read back whole")) << r.Text.toStdString();
    EXPECT_TRUE(r.Text.contains("incomplete time step")) << r.Text.toStdString();
    EXPECT_TRUE(r.RecordText().startsWith("refused: ")) << r.RecordText().toStdString();
    // The checks come before the question: the user is not asked about an erase that cannot go
    // ahead.
    EXPECT_TRUE(questions.isEmpty());
    ExpectMemoryUntouched();
}

} // namespace
