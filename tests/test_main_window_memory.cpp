// The PYRALO page's memory group against the simulated instrument, driven with
// the mouse and the keyboard: the fill level on connecting and after a download
// or an erase; "Erase the PYRALO's memory after this download" erasing only a
// whole download kept whole, after a question that names the file, and every
// way it must not leaving the simulator's memory as it was; the explorer's
// export on the PC's clock.
#include "MainWindowFixture.h"
#include "SimMemoryFixtures.h"
#include "frmExplore.h"
#include "frmSetup.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTest>

#include <functional>

using namespace pyralo;
using namespace pyralo::test;

namespace {

// One registration of smart sensor 1 and the analog sensor, 20 steps, served ten
// records an item: a header item of 1 + 644 bytes and four sample items of
// 1 + 10 x 12 bytes, 645 + 4 x 121 = 1129 bytes in the memory.
TInstrumentState OneRegistration(int64_t clockOffset = 0) {
    TInstrumentState state = KnownInstrument();
    state.ClockOffsetSeconds = clockOffset;
    state.Memory.setRecordsPerItem(10);
    TMemoryRegistration reg;
    reg.Header.Start = TClockDateTime{0, 0, 12, 6, 1, 6, 2024};
    reg.Header.Interval = 60;
    reg.Header.SensorMask = smSmart0 | smAnalog;
    reg.Records = TGeneratedRecords{TWaveShape::Sine, 20, 3};
    state.Memory.add(reg);
    return state;
}

// A sample item before any header: the readout reaches the end but cannot place it.
TInstrumentState WithAnOrphanItem() {
    TInstrumentState state = OneRegistration();
    TInstrumentState orphan = KnownInstrument();
    TRawItem samples(1 + 2 * TSampleData::Size, 0);
    samples[0] = riSample;
    orphan.Memory.add(samples);
    for (const TMemoryEntry& e : state.Memory.entries())
        orphan.Memory.add(e);
    return orphan;
}

// The readout reaches the end, but the registration does not decode whole.
TInstrumentState EndsMidStep() {
    TInstrumentState state = KnownInstrument();
    AddRegistrationEndingMidStep(state.Memory);
    return state;
}

class MemoryPage : public MainWindow {
protected:
    int erasesSent = 0;
    uint32_t filledBefore = 0;
    size_t entriesBefore = 0;
    QString rawFolder;

    void Connect(TInstrumentState state) {
        StartInstrument(std::move(state));
        QObject::connect(sim.get(), &TSimulatedInstrument::requestHandled,
                         [this](int code, bool) { erasesSent += code == 30; });
        filledBefore = sim->state().Memory.filledBytes();
        entriesBefore = sim->state().Memory.entries().size();
        CreateForm();
        rawFolder = dir.filePath("raw");
        form->SetupForm().adeDefaultRegistrationsFolder->SetText(rawFolder);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        PlugCable(sim->devicePath());
        QTest::mouseClick(Control<QAbstractButton>("btnConnect"), Qt::LeftButton);
        ASSERT_TRUE(form->CommsData().Connected());
    }
    QString FillText() { return Control<QLabel>("lblMemory")->text(); }
    QCheckBox* EraseBox() { return Control<QCheckBox>("chkEraseAfterDownload"); }
    // On the box itself, where a user clicks it.
    void ClickBox(QCheckBox* box) {
        const int indicator = box->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box);
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(indicator / 2 + 1, box->height() / 2));
    }
    void Download() { QTest::mouseClick(Control<QAbstractButton>("btnDownload"), Qt::LeftButton); }
    QStringList RawFiles() { return QDir(rawFolder).entryList({"*.pyralo"}, QDir::Files); }
    void ExpectMemoryUntouched() {
        EXPECT_EQ(erasesSent, 0) << "no erase request reached the instrument";
        EXPECT_EQ(sim->state().Memory.filledBytes(), filledBefore);
        EXPECT_EQ(sim->state().Memory.entries().size(), entriesBefore);
    }
    void CloseExplorers() {
        for (TExploreForm* e : form->findChildren<TExploreForm*>()) {
            e->MarkSaved();
            e->close();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

TEST_F(MemoryPage, FillShownOnConnectAndAfterTheEraseThatFollowsAWholeDownload) {
    Connect(OneRegistration());
    ASSERT_EQ(filledBefore, 1129u) << "the fixture's own count";
    EXPECT_EQ(FillText(), "1.1 KiB of 64.0 MiB (0.0 %)");
    EXPECT_EQ(Control<QProgressBar>("barMemory")->value(), 10)
        << "a memory holding data never shows empty";
    EXPECT_FALSE(EraseBox()->isChecked()) << "off until asked";

    // Ticked with its key, as a keyboard user does.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(form.get(), Qt::Key_R, Qt::AltModifier);
    // A mnemonic presses its box visibly and ticks it a moment later.
    ASSERT_TRUE(QTest::qWaitFor([&] { return EraseBox()->isChecked(); }, 3000));
    dialogs->Answer = TAnswer::Yes;
    Download();

    ASSERT_EQ(RawFiles().size(), 1);
    const QString raw = QDir::toNativeSeparators(QDir(rawFolder).filePath(RawFiles()[0]));
    ASSERT_EQ(dialogs->Questions.size(), 1) << dialogs->Questions.join('|').toStdString();
    EXPECT_TRUE(dialogs->Questions[0].contains(raw))
        << "the question names the file: " << dialogs->Questions[0].toStdString();
    EXPECT_TRUE(dialogs->Questions[0].contains("Erase the PYRALO's memory now?"));
    EXPECT_EQ(erasesSent, 1);
    EXPECT_EQ(sim->state().Memory.filledBytes(), 0u);
    EXPECT_TRUE(sim->state().Memory.entries().empty());
    ASSERT_EQ(dialogs->Informations.size(), 1) << dialogs->Warnings.join('|').toStdString();
    EXPECT_EQ(dialogs->Informations[0],
              "Downloaded 1 Registrations.\nThe PYRALO's memory was erased. Its 1 "
              "registrations are kept in " +
                  raw + ".");
    EXPECT_EQ(FillText(), "0 B of 64.0 MiB (0.0 %)");
    EXPECT_EQ(Control<QProgressBar>("barMemory")->value(), 0);
    EXPECT_FALSE(EraseBox()->isChecked()) << "the next download erases only when asked again";

    // Downloaded again without the box: nothing to erase, nothing asked.
    Download();
    EXPECT_EQ(dialogs->Questions.size(), 1);
    EXPECT_EQ(dialogs->Informations.last(), "Downloaded 0 Registrations.");
    CloseExplorers();
}

struct Refusal {
    const char* Name;
    std::function<TInstrumentState()> State;
    // Run once the window is connected, before DOWNLOAD: a hook or a blocked folder.
    std::function<void(MemoryPage&)> Prepare;
    const char* Says;
    bool Asked = false; // the erase question came (and was answered No)
};

class RefusedErase : public MemoryPage, public ::testing::WithParamInterface<Refusal> {
public:
    // The mouse on Cancel, or the cable pulled, once Reports progress reports came.
    void AtReport(int Reports, std::function<void()> Act) {
        TCommsProgressNotification shown = form->CommsData().OnDownloadProgress;
        form->CommsData().OnDownloadProgress =
            [this, shown, Reports, Act, n = 0](TCommsData* sender, uint32_t progress, uint32_t max,
                                               bool error, const QString& status,
                                               bool& cancel) mutable {
                shown(sender, progress, max, error, status, cancel);
                if (++n == Reports)
                    Act();
            };
    }
    void ClickCancel() {
        QTest::mouseClick(Control<QPushButton>("btnCancelDownload"), Qt::LeftButton);
    }
    void Pull() { PullCable(); }
    void BlockFolder() {
        QFile blocker(rawFolder); // a file where the folder should be
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
};

TEST_P(RefusedErase, LeavesTheInstrumentsMemoryAsItWas) {
    Connect(GetParam().State());
    const QString fillBefore = FillText();
    ClickBox(EraseBox());
    ASSERT_TRUE(EraseBox()->isChecked());
    dialogs->Answer = GetParam().Asked ? TAnswer::No : TAnswer::Yes;
    GetParam().Prepare(*this);
    Download();

    ExpectMemoryUntouched();
    const QStringList said =
        dialogs->Informations + dialogs->Warnings + dialogs->Questions + dialogs->Errors;
    const QString all = said.join('|');
    EXPECT_TRUE(all.contains("The PYRALO's memory was not erased")) << all.toStdString();
    EXPECT_TRUE(all.contains(QLatin1String(GetParam().Says))) << all.toStdString();
    EXPECT_EQ(all.count("Erase the PYRALO's memory now?"), GetParam().Asked ? 1 : 0)
        << all.toStdString();
    EXPECT_FALSE(EraseBox()->isChecked());
    if (form->CommsData().Connected()) {
        EXPECT_EQ(FillText(), fillBefore);
    }
    CloseExplorers();
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedErase,
    ::testing::Values(Refusal{"Cancelled", [] { return OneRegistration(); },
                              [](MemoryPage& p) {
                                  auto& r = static_cast<RefusedErase&>(p);
                                  r.AtReport(3, [&r] { r.ClickCancel(); });
                              },
                              "the download was cancelled"},
                      Refusal{"CablePulled", [] { return OneRegistration(); },
                              [](MemoryPage& p) {
                                  auto& r = static_cast<RefusedErase&>(p);
                                  r.AtReport(3, [&r] { r.Pull(); });
                              },
                              "the download stopped before the end of its memory"},
                      Refusal{"ItemsSkipped", [] { return WithAnOrphanItem(); }, [](MemoryPage&) {},
                              "could not place every item"},
                      Refusal{"FileNotWritten", [] { return OneRegistration(); },
                              [](MemoryPage& p) { static_cast<RefusedErase&>(p).BlockFolder(); },
                              "could not be saved"},
                      Refusal{"DoesNotDecodeWhole", [] { return EndsMidStep(); },
                              [](MemoryPage&) {}, "did not read back whole"},
                      Refusal{"UserSaysNo", [] { return OneRegistration(); }, [](MemoryPage&) {},
                              "not erased.", true}),
    [](const auto& info) { return std::string(info.param.Name); });

// An instrument an hour and seven seconds fast: the explorer says so, its export
// dialog offers the shift, and with it chosen the export moves every time back by
// that much.
TEST_F(MemoryPage, ExplorerExportsOnThePcsClockWhenTicked) {
    Connect(OneRegistration(3607));
    Download();
    const auto explorers = form->findChildren<TExploreForm*>();
    ASSERT_EQ(explorers.size(), 1);
    TExploreForm* explorer = explorers[0];
    ASSERT_TRUE(QTest::qWaitForWindowExposed(explorer));
    // Each clock is read to its second: the two readings may straddle one.
    const QString label = explorer->lblClockOffset->text();
    const bool seven =
        label == "PYRALO clock when the download began: 1 h 0 min 7 s ahead of the PC";
    ASSERT_TRUE(seven ||
                label == "PYRALO clock when the download began: 1 h 0 min 6 s ahead of the PC")
        << label.toStdString();

    const QString file = dir.filePath("moved.csv");
    dialogs->SaveAnswer = file;
    TExportOptions shifted;
    shifted.ShiftClock = true;
    dialogs->ExportAnswer = shifted;
    QTest::mouseClick(explorer->btnExport, Qt::LeftButton);
    ASSERT_FALSE(dialogs->ExportRequests.empty());
    EXPECT_EQ(dialogs->ExportRequests.back().ClockOffset, seven ? 3607 : 3606);
    QFile csv(file);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly)) << dialogs->Errors.join('|').toStdString();
    const QByteArray text = csv.readAll();
    // Started 12:00:00, first step ended 12:01:00: both an hour and 7 (or 6) s earlier.
    EXPECT_TRUE(text.startsWith(seven
                                    ? "Registration start date and time, 2024-06-01 10:59:53\r\n"
                                    : "Registration start date and time, 2024-06-01 10:59:54\r\n"))
        << text.left(60).toStdString();
    EXPECT_TRUE(text.contains(seven ? "\r\n2024-06-01 11:00:53," : "\r\n2024-06-01 11:00:54,"));
    EXPECT_TRUE(text.contains(seven ? "\r\n2024-06-01 11:19:53," : "\r\n2024-06-01 11:19:54,"))
        << "the last of 20 rows";
    CloseExplorers();
}

} // namespace
