// "DOWNLOAD" and "Open download..." against the simulated instrument on a
// pseudo-terminal: progress, cancel, an empty memory, a silent instrument in the
// middle of the readout, and the raw file of every download.
#include "dmGlobalData.h"
#include "DownloadFlow.h"
#include "FakeExploreDialogs.h"
#include "RawDownloadFile.h"
#include "RecentDownloads.h"
#include "RegistrationFixtures.h"
#include "ScopedTimeZone.h"
#include "SimProcess.h"

#include <qcustomplot.h>
#include "dmComms.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QLabel>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QListWidget>
#include <QPointer>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pyralo;
using namespace pyralo::test;

namespace {

// Two registrations of ten records per sample item: registration 1 is a header
// and four sample items (requests 2 to 6 after the byte count), registration 2 a
// header and one sample item (requests 7 and 8), then the erased memory.
const QByteArray TwoRegistrations = R"({
  "Factory": {"SerialNumber": "PY-0012345"},
  "RegistrationMemory": {
    "RecordsPerItem": 10,
    "Registrations": [
      {"Start": "2024-05-20T06:00:00", "Interval": 60, "SensorMask": 65, "Steps": 20, "Shape": "sine"},
      {"Start": "2024-05-21T00:00:00", "Interval": 600, "SensorMask": 32, "Steps": 10, "Shape": "ramp"}
    ]
  }
})";

const QByteArray EmptyMemory = R"({"RegistrationMemory": {"Registrations": []}})";

struct Progress {
    uint32_t progress, max;
};

class DownloadFlow : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::shared_ptr<TFakeExploreDialogs> dialogs = std::make_shared<TFakeExploreDialogs>();
    std::unique_ptr<TSimProcess> sim;
    TCommsData comms;
    std::unique_ptr<TDownloadFlow> flow;
    std::vector<QPointer<TExploreForm>> explorers;
    std::vector<Progress> reports;
    std::vector<Progress> bar; // what the progress bar was told after the download
    std::vector<bool> cancelShown;
    std::function<void()> onReport;
    bool eraseTicked = false; // "Erase the PYRALO's memory after this download"
    QString folder;
    std::unique_ptr<TGlobalData> settings;

    void start(const QByteArray& state, QStringList args = {}) {
        args << "--state" << WriteTempFile("explore-state.json", state);
        sim = std::make_unique<TSimProcess>(args);
        comms.SetPortName(sim->devicePath());
        comms.Connect();
        ASSERT_TRUE(comms.Connected());
        makeFlow();
    }

    void makeFlow() {
        // The main window's progress handler, which the flow must keep calling.
        comms.OnDownloadProgress = [this](TCommsData*, uint32_t progress, uint32_t max, bool, const QString&,
                                          bool&) {
            reports.push_back({progress, max});
            if (onReport)
                onReport();
        };
        folder = dir.filePath("registrations");
        settings =
            std::make_unique<TGlobalData>(dir.filePath("PYRALO.ini"), dir.filePath("service.ini"));
        TExploreContext context;
        context.Dialogs = dialogs;
        context.GlobalData = settings.get();
        context.RegistrationsFolder = [this] { return folder; };
        TDownloadHooks hooks;
        hooks.ShowProgress = [this](uint32_t p, uint32_t m, bool) { bar.push_back({p, m}); };
        hooks.ShowCancel = [this](bool visible) { cancelShown.push_back(visible); };
        hooks.Identity = [] { return TExportIdentity{"PY-0012345", "2023-09-18"}; };
        hooks.ExplorerOpened = [this](TExploreForm* form) { explorers.emplace_back(form); };
        hooks.Now = [] { return QDateTime(QDate(2026, 12, 16), QTime(10, 30, 0)); };
        hooks.EraseRequested = [this] { return eraseTicked; };
        flow = std::make_unique<TDownloadFlow>(comms, context, hooks);
    }

    void TearDown() override {
        for (auto& form : explorers)
            if (form) {
                form->MarkSaved();
                delete form;
            }
    }

    QString expectedRawFile(bool partial = false) const {
        return QDir(folder).filePath(
            DefaultDownloadFileName("PY-0012345", QDateTime(QDate(2026, 12, 16), QTime(10, 30, 0)), partial));
    }
};

TEST_F(DownloadFlow, DownloadOpensOneExplorerAndKeepsTheRawFile) {
    start(TwoRegistrations);
    flow->DownloadClick();
    EXPECT_TRUE(dialogs->Errors.isEmpty()) << dialogs->Errors.join("|").toStdString();
    // The count, then once where the raw file went.
    EXPECT_EQ(dialogs->Informations, QStringList{"Downloaded 2 Registrations.\nThe download was saved in " +
                                                 QDir::toNativeSeparators(expectedRawFile()) + "."});

    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports.front().progress, 0u);
    for (const Progress& p : reports)
        EXPECT_LE(p.progress, p.max) << "progress never above the size";
    EXPECT_EQ(reports.size(), 1u + 8u) << "one report before the readout and one per item";
    EXPECT_EQ(cancelShown, (std::vector<bool>{true, false}));
    ASSERT_FALSE(bar.empty());
    EXPECT_EQ(bar.back().progress, 0u) << "the bar goes back to 0";

    ASSERT_EQ(explorers.size(), 1u);
    TExploreForm* form = explorers[0];
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->lbRegistrations->rowCount(), 2);
    EXPECT_EQ(form->PyraloSerial(), "PY-0012345");
    EXPECT_EQ(form->PyraloCalibrated(), "2023-09-18");
    EXPECT_FALSE(form->UnsavedData()) << "the raw file keeps it; closing asks nothing";

    // The raw file holds the same download, and opening it shows the same data.
    ASSERT_EQ(flow->LastRawFile(), expectedRawFile());
    const TRawDownload raw = LoadRawDownload(flow->LastRawFile());
    EXPECT_FALSE(raw.Partial);
    EXPECT_EQ(raw.SerialNumber, "PY-0012345");
    EXPECT_EQ(raw.CalibrationDate, "2023-09-18");
    ASSERT_EQ(raw.Registrations.size(), 2u);

    dialogs->OpenAnswer = flow->LastRawFile();
    flow->OpenDownloadClick();
    ASSERT_EQ(dialogs->OpenRequests.size(), 1u);
    EXPECT_TRUE(dialogs->OpenRequests[0].Filter.contains("*.pyralo"));
    EXPECT_EQ(dialogs->OpenRequests[0].Folder, folder);
    EXPECT_EQ(dialogs->OpenRequests[0].Recent, QStringList{expectedRawFile()})
        << "the download just kept";
    ASSERT_EQ(explorers.size(), 2u);
    TExploreForm* reopened = explorers[1];
    // One kind of dash in the title bar, where the window manager adds " \u2014 PYRALO 2.0".
    EXPECT_EQ(reopened->windowTitle(),
              QString("Data explorer \u2014 ") + QFileInfo(expectedRawFile()).fileName());
    EXPECT_FALSE(reopened->UnsavedData()) << "the file already keeps it";
    EXPECT_EQ(reopened->PyraloSerial(), "PY-0012345");
    const auto& a = form->Parser().MeasurementSeries();
    const auto& b = reopened->Parser().MeasurementSeries();
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].Header().toBytes(), b[i].Header().toBytes());
        EXPECT_EQ(a[i].StepCount(), b[i].StepCount());
        ASSERT_EQ(a[i].Samples().Records().size(), b[i].Samples().Records().size());
        EXPECT_TRUE(std::equal(
            a[i].Samples().Records().begin(), a[i].Samples().Records().end(),
            b[i].Samples().Records().begin(),
            [](const TSampleData& x, const TSampleData& y) { return x.Data == y.Data; }));
    }
    EXPECT_EQ(a[0].StepCount(), 20u);
}

// The event of a download in the shared test records, found by its kept file.
QJsonObject RecordedEvent(const QString& file) {
    QProcess reader;
    reader.start("/usr/bin/python3",
                 {PYRALO_TEST_TOOLS "/read_records.py",
                  QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                      "/PYRALO2/records.sqlite"});
    EXPECT_TRUE(reader.waitForFinished(30000));
    QJsonObject event;
    for (const auto& e :
         QJsonDocument::fromJson(reader.readAllStandardOutput()).object()["events"].toArray())
        if (e.toObject()["payload"].toObject()["File"].toString() == file)
            event = e.toObject();
    EXPECT_FALSE(event.isEmpty()) << reader.readAllStandardError().toStdString();
    return event;
}

// An instrument an hour and seven seconds fast (its clock set in winter, read in
// summer, and a little drift): the offset is kept in the raw file, said in the
// explorer and recorded with the download, as is the erase that followed.
TEST_F(DownloadFlow, TheClockOffsetIsKeptShownAndRecordedWithTheErase) {
    QByteArray fast = TwoRegistrations;
    fast.replace("\"Factory\"", "\"ClockOffsetSeconds\": 3607, \"Factory\"");
    start(fast);
    eraseTicked = true;
    dialogs->Answer = TAnswer::Yes;
    flow->DownloadClick();
    ASSERT_EQ(flow->LastRawFile(), expectedRawFile());
    const TRawDownload raw = LoadRawDownload(expectedRawFile());
    ASSERT_TRUE(raw.Clock.has_value());
    // Each clock is read to its second: the two may straddle one.
    const std::optional<int64_t> offset = ClockOffsetSeconds(*raw.Clock);
    ASSERT_TRUE(offset == 3607 || offset == 3606) << (offset ? *offset : -1);
    const QString words =
        *offset == 3607 ? "1 h 0 min 7 s ahead of the PC" : "1 h 0 min 6 s ahead of the PC";
    ASSERT_EQ(explorers.size(), 1u);
    EXPECT_EQ(explorers[0]->lblClockOffset->text(),
              "PYRALO clock when the download began: " + words);
    EXPECT_EQ(explorers[0]->ClockOffset(), offset) << "what the export dialog offers to shift by";
    EXPECT_EQ(explorers[0]->ExportSettingsFor({}).TimeShiftSeconds, 0) << "off unless asked";

    ASSERT_EQ(dialogs->Questions.size(), 1);
    EXPECT_TRUE(dialogs->Questions[0].contains(QDir::toNativeSeparators(expectedRawFile())));
    const QJsonObject event = RecordedEvent(expectedRawFile());
    ASSERT_FALSE(event.isEmpty());
    const QJsonObject payload = event["payload"].toObject();
    EXPECT_EQ(payload["Clock"].toObject()["OffsetSeconds"].toInt(), *offset);
    EXPECT_EQ(payload["MemoryErase"].toString(), "erased");
    EXPECT_FALSE(event["instrument_clock"].toString().isEmpty());
}

// With the erase ticked, an empty memory has nothing to erase and nothing more is said.
TEST_F(DownloadFlow, TickedEraseOnAnEmptyMemorySaysNothingMore) {
    start(EmptyMemory, {"--log"});
    eraseTicked = true;
    flow->DownloadClick();
    EXPECT_EQ(dialogs->Informations, QStringList{"Downloaded 0 Registrations."});
    EXPECT_TRUE(dialogs->Questions.isEmpty());
    EXPECT_TRUE(dialogs->Warnings.isEmpty());
    sim->kill();
    EXPECT_FALSE(sim->stderrText().contains("code 30")) << "no erase request";
}

// A download that fails at its first request says the memory was not erased, and
// no erase goes to the instrument.
TEST_F(DownloadFlow, TickedEraseAfterAFailedFirstRequestSaysNotErased) {
    // Request 2 asks for the filled size (after the clock): no size ever arrives.
    start(TwoRegistrations, {"--drop-reply", "2", "--log"});
    eraseTicked = true;
    flow->DownloadClick();
    ASSERT_EQ(dialogs->Errors.size(), 1);
    EXPECT_TRUE(dialogs->Errors[0].startsWith("Device did not return the number of bytes in the registration memory.\n"
                                              "The PYRALO's memory was not erased: "))
        << dialogs->Errors[0].toStdString();
    EXPECT_TRUE(dialogs->Questions.isEmpty());
    sim->kill();
    EXPECT_FALSE(sim->stderrText().contains("code 30")) << "no erase request";
}

// A download kept before the clocks were: the explorer says so and offers no shift.
TEST_F(DownloadFlow, AnOlderDownloadSaysItsClockWasNotRead) {
    start(EmptyMemory);
    dialogs->OpenAnswer = QStringLiteral(PYRALO_TEST_DATA "/download/version-1.pyralo");
    flow->OpenDownloadClick();
    ASSERT_EQ(explorers.size(), 1u);
    EXPECT_EQ(explorers[0]->lbRegistrations->rowCount(), 2);
    EXPECT_EQ(explorers[0]->lblClockOffset->text(), "PYRALO clock: not read with this download");
    EXPECT_FALSE(explorers[0]->ClockOffset().has_value());
    TExportOptions shifted;
    shifted.ShiftClock = true;
    EXPECT_EQ(explorers[0]->ExportSettingsFor(shifted).TimeShiftSeconds, 0);
}

// The window's download leaves the same station-record event as pyralo2-cli's,
// found by its file among whatever else the shared test records hold.
TEST_F(DownloadFlow, ADownloadLeavesItsEventInTheStationRecords) {
    start(TwoRegistrations);
    flow->DownloadClick();
    ASSERT_EQ(flow->LastRawFile(), expectedRawFile());
    const QJsonObject event = RecordedEvent(expectedRawFile());
    ASSERT_FALSE(event.isEmpty());
    EXPECT_EQ(event["kind"].toString(), "download");
    EXPECT_EQ(event["serial"].toString(), "PY-0012345");
    EXPECT_EQ(event["payload"].toObject()["Registrations"].toInt(), 2);
    EXPECT_FALSE(event["payload"].toObject()["Partial"].toBool());
    QFile raw(expectedRawFile());
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_EQ(event["payload"].toObject()["Sha256"].toString(),
              QString::fromLatin1(
                  QCryptographicHash::hash(raw.readAll(), QCryptographicHash::Sha256).toHex()));
}

TEST_F(DownloadFlow, CancelAfterTheFirstItemKeepsWhatCame) {
    start(TwoRegistrations);
    onReport = [this] {
        if (reports.size() == 2) // the report after the first item
            flow->CancelClick();
    };
    flow->DownloadClick();
    EXPECT_EQ(reports.size(), 2u) << "no item requested after the cancel";
    // Not a success: cancelled, none complete, the one that came is cut off; the
    // raw file's name says partial too.
    const QString partialFile = QDir(folder).filePath("PY-0012345_2026-12-16_10-30-00_partial.pyralo");
    EXPECT_EQ(dialogs->Informations,
              QStringList{"The download was cancelled. 0 complete registrations; the last one is partial.\n"
                          "The download was saved in " + QDir::toNativeSeparators(partialFile) + "."});
    // A cut-off registration is what cancelling leaves: no second box about it.
    EXPECT_TRUE(dialogs->Warnings.isEmpty()) << dialogs->Warnings.join('|').toStdString();
    ASSERT_EQ(explorers.size(), 1u);
    EXPECT_EQ(explorers[0]->Parser().MeasurementSeries().size(), 1u);
    EXPECT_EQ(explorers[0]->Parser().MeasurementSeries()[0].StepCount(), 0u);
    ASSERT_EQ(explorers[0]->lbRegistrations->rowCount(), 1);
    EXPECT_TRUE(explorers[0]->lbRegistrations->item(0, 0)->text().endsWith(" (partial)"))
        << explorers[0]->lbRegistrations->item(0, 0)->text().toStdString();
    EXPECT_EQ(flow->LastRawFile(), partialFile);
    EXPECT_TRUE(LoadRawDownload(partialFile).Partial);
    EXPECT_FALSE(QFile::exists(expectedRawFile()));

    // Opened again from its file, the cut-off registration is marked the same way.
    dialogs->OpenAnswer = partialFile;
    flow->OpenDownloadClick();
    ASSERT_EQ(explorers.size(), 2u);
    EXPECT_TRUE(explorers[1]->lbRegistrations->item(0, 0)->text().endsWith(" (partial)"));
    EXPECT_TRUE(dialogs->Warnings.isEmpty()) << "opening it again brings no box either";

    // A later download starts afresh: the cancel does not stick.
    onReport = nullptr;
    reports.clear();
    flow->DownloadClick();
    EXPECT_TRUE(dialogs->Informations.last().startsWith("Downloaded 2 Registrations.\n"));
    ASSERT_EQ(explorers.size(), 3u);
    EXPECT_FALSE(explorers[2]->lbRegistrations->item(1, 0)->text().contains("partial"))
        << "a whole download";
}

TEST_F(DownloadFlow, EmptyMemoryOpensNoExplorerAndSavesNothing) {
    start(EmptyMemory);
    flow->DownloadClick();
    EXPECT_EQ(dialogs->Informations, QStringList{"Downloaded 0 Registrations."});
    EXPECT_TRUE(explorers.empty());
    EXPECT_TRUE(flow->LastRawFile().isEmpty());
    EXPECT_FALSE(QDir(folder).exists() && !QDir(folder).isEmpty());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].max, 0u);
    // A maximum of 0 would leave the bar animating as busy.
    ASSERT_FALSE(bar.empty());
    for (const Progress& p : bar)
        EXPECT_GT(p.max, 0u);
    EXPECT_EQ(bar.back().progress, 0u);
}

TEST_F(DownloadFlow, SilentInstrumentMidDownloadKeepsWhatCameSavedAndOffered) {
    // Request 8 is the header item of registration 2 (the clock, the byte count and
    // registration 1's five items before it).
    start(TwoRegistrations, {"--drop-reply", "8"});
    dialogs->Answer = TAnswer::Yes;
    flow->DownloadClick();
    // One box: why it stopped, what arrived and where it went, and the offer.
    EXPECT_TRUE(dialogs->Errors.isEmpty()) << dialogs->Errors.join('|').toStdString();
    EXPECT_TRUE(dialogs->Informations.isEmpty());
    EXPECT_TRUE(dialogs->Warnings.isEmpty());
    ASSERT_EQ(dialogs->Questions.size(), 1);
    EXPECT_TRUE(dialogs->Questions[0].startsWith(
        "The download stopped: Device did not return a datablock from the registration memory.\n"
        "1 registrations arrived before it stopped."))
        << dialogs->Questions[0].toStdString();
    EXPECT_TRUE(dialogs->Questions[0].contains(QDir::toNativeSeparators(expectedRawFile(true))));
    EXPECT_TRUE(expectedRawFile(true).endsWith("_partial.pyralo"));

    const TRawDownload raw = LoadRawDownload(expectedRawFile(true));
    EXPECT_TRUE(raw.Partial) << "a cut-off download must say so in its file";
    ASSERT_EQ(raw.Registrations.size(), 1u);
    EXPECT_EQ(raw.Registrations[0].Samples.size(), 40u) << "registration 1 arrived whole";
    ASSERT_EQ(explorers.size(), 1u);
    EXPECT_EQ(explorers[0]->Parser().MeasurementSeries()[0].StepCount(), 20u);
    // Where the stream broke is not known: the last registration may be cut off.
    EXPECT_TRUE(explorers[0]->lbRegistrations->item(0, 0)->text().endsWith(" (partial)"));
    EXPECT_EQ(bar.back().progress, 0u);
    EXPECT_EQ(cancelShown.back(), false);
}

// 02:30 on the day Amsterdam's clocks jump from 02:00 to 03:00: the instrument's
// clock has no zone, so the registration keeps its own time all the way through.
TEST_F(DownloadFlow, SpringForwardRegistrationKeepsItsOwnTimeInListPlotAndExport) {
    const TScopedTimeZone amsterdam("Europe/Amsterdam");
    start(R"({"Factory": {"SerialNumber": "PY-0012345"},
              "RegistrationMemory": {"Registrations": [
                {"Start": "2024-03-31T02:30:00", "Interval": 600, "SensorMask": 65, "Steps": 6, "Shape": "ramp"}]}})");
    flow->DownloadClick();
    EXPECT_TRUE(dialogs->Errors.isEmpty()) << dialogs->Errors.join("|").toStdString();
    ASSERT_EQ(explorers.size(), 1u);
    TExploreForm* form = explorers[0];
    EXPECT_TRUE(form->Parser().Warnings().isEmpty()) << form->Parser().Warnings().join("|").toStdString();
    ASSERT_EQ(form->lbRegistrations->rowCount(), 1);
    EXPECT_EQ(form->lbRegistrations->item(0, 0)->text(), "2024-03-31 02:30:00");
    // Plot keys are seconds since 1970 on a UTC axis: 2024-03-31 02:30:00 is 1711852200.
    EXPECT_NEAR(form->Chart->xAxis->range().lower, 1711852200.0, 1e-3);
    EXPECT_NEAR(form->Chart->xAxis->range().upper, 1711852200.0 + 6 * 600, 1e-3);

    const QString target = dir.filePath("spring.xls");
    dialogs->SaveAnswer = target;
    form->btnExportClick();
    EXPECT_TRUE(dialogs->Errors.isEmpty()) << dialogs->Errors.join("|").toStdString();
    QProcess reader;
    reader.start("/usr/bin/python3", {QStringLiteral(PYRALO_TEST_TOOLS "/read_xls_cells.py"), target, "20"});
    ASSERT_TRUE(reader.waitForFinished(120000));
    ASSERT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    const QJsonArray sheets = QJsonDocument::fromJson(reader.readAllStandardOutput()).array();
    ASSERT_EQ(sheets.size(), 1);
    EXPECT_EQ(sheets[0].toObject()["name"].toString(), "2024-03-31 02.30.00");
    // The start as a date serial: 45382 days after 1899-12-30, plus 2.5 hours; the
    // first row ends ten minutes later, at 02:40, a time Amsterdam skips that day.
    const QJsonObject cells = sheets[0].toObject()["cells"].toObject();
    EXPECT_NEAR(cells["1:0"].toDouble(), 45382 + 2.5 / 24, 1e-9);
    EXPECT_NEAR(cells["9:0"].toDouble(), 45382 + (2 * 60 + 40) / 1440.0, 1e-9);
}

TEST_F(DownloadFlow, FailedFirstRequestLeavesTheBarStillAtZero) {
    // Request 2 asks for the filled size (after the clock): no size ever arrives.
    start(TwoRegistrations, {"--drop-reply", "2"});
    flow->DownloadClick();
    EXPECT_EQ(dialogs->Errors.size(), 1);
    EXPECT_TRUE(explorers.empty());
    ASSERT_FALSE(bar.empty());
    for (const Progress& p : bar)
        EXPECT_GT(p.max, 0u) << "a maximum of 0 is the busy animation";
    EXPECT_EQ(bar.back().progress, 0u);
    EXPECT_FALSE(flow->Downloading());
}

TEST_F(DownloadFlow, DecliningTheOfferOpensNothingButTheFileStays) {
    start(TwoRegistrations, {"--drop-reply", "8"});
    dialogs->Answer = TAnswer::No;
    flow->DownloadClick();
    EXPECT_TRUE(explorers.empty());
    EXPECT_TRUE(QFile::exists(expectedRawFile(true)));
}

TEST_F(DownloadFlow, UnwritableFolderStillOpensTheExplorerAndSaysSo) {
    start(TwoRegistrations);
    QFile blocker(dir.filePath("registrations"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    flow->DownloadClick();
    // One box says both: not saved, and what came.
    ASSERT_EQ(dialogs->Warnings.size(), 1);
    EXPECT_TRUE(dialogs->Warnings[0].startsWith("The download could not be saved"));
    EXPECT_TRUE(dialogs->Warnings[0].contains("Downloaded 2 Registrations.")) << dialogs->Warnings[0].toStdString();
    EXPECT_TRUE(dialogs->Informations.isEmpty());
    ASSERT_EQ(explorers.size(), 1u);
    EXPECT_TRUE(explorers[0]->UnsavedData()) << "no file keeps it: closing must still ask";
}

struct BadFile {
    const char* name;
    QByteArray content;
};

class OpenDownload : public DownloadFlow, public ::testing::WithParamInterface<BadFile> {};

TEST_P(OpenDownload, MalformedFileIsReportedAndOpensNothing) {
    makeFlow();
    const QString path = dir.filePath("bad.pyralo");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(GetParam().content);
    file.close();
    dialogs->OpenAnswer = path;
    flow->OpenDownloadClick();
    ASSERT_EQ(dialogs->Errors.size(), 1);
    EXPECT_TRUE(dialogs->Errors[0].startsWith("Unable to open " + QDir::toNativeSeparators(path) + ": "))
        << dialogs->Errors[0].toStdString();
    EXPECT_GT(dialogs->Errors[0].size(), QString("Unable to open " + path + ": ").size()) << "says why";
    EXPECT_TRUE(explorers.empty());
}

INSTANTIATE_TEST_SUITE_P(Files, OpenDownload,
                         ::testing::Values(BadFile{"Empty", QByteArray()},
                                           BadFile{"NotOurs", QByteArray("PK\x03\x04 a zip file")},
                                           BadFile{"Truncated", QByteArray("PYRALODL\x01\x00\x00\x00\x10", 13)}),
                         [](const auto& info) { return std::string(info.param.name); });

// "Open download..." offers the downloads opened lately, newest first, kept in
// the user's settings; one whose file is gone is taken off with a word.
TEST_F(DownloadFlow, OpenDownloadOffersRecentDownloadsAndDropsGoneOnesWithAWord) {
    makeFlow();
    QStringList files;
    for (const char* name : {"a.pyralo", "b.pyralo", "c.pyralo"}) {
        TRawDownload download;
        download.SerialNumber = "PY-0012345";
        download.DownloadTime = QDateTime(QDate(2026, 12, 16), QTime(10, 30, 0));
        download.Registrations = {fixtures::Registration(
            0x0001, fixtures::Clock(2024, 5, 20, 10, 0, 0), 60, {fixtures::Rec(1, 2, 3)})};
        files << dir.filePath(name);
        SaveRawDownload(files.last(), download);
    }
    for (const QString& file : {files[0], files[1], files[2], files[0]}) {
        dialogs->OpenAnswer = file;
        flow->OpenDownloadClick();
    }
    ASSERT_EQ(dialogs->OpenRequests.size(), 4u);
    EXPECT_TRUE(dialogs->OpenRequests[0].Recent.isEmpty());
    EXPECT_EQ(dialogs->OpenRequests[3].Recent, (QStringList{files[2], files[1], files[0]}));
    EXPECT_TRUE(dialogs->OpenRequests[3].RecentNote.isEmpty());
    ASSERT_EQ(explorers.size(), 4u);
    EXPECT_TRUE(dialogs->Errors.isEmpty()) << dialogs->Errors.join("|").toStdString();

    // Exported, the download suggests the day it was made.
    dialogs->SaveAnswer.reset();
    explorers.back()->btnExportClick();
    ASSERT_EQ(dialogs->SaveRequests.size(), 1u);
    EXPECT_EQ(QFileInfo(dialogs->SaveRequests[0].FileName).fileName(),
              "PY-0012345_2026-12-16.xlsx");

    ASSERT_TRUE(QFile::remove(files[1]));
    dialogs->OpenAnswer.reset();
    flow->OpenDownloadClick();
    EXPECT_EQ(dialogs->OpenRequests[4].Recent, (QStringList{files[0], files[2]}));
    EXPECT_EQ(dialogs->OpenRequests[4].RecentNote,
              "No longer found and taken off the list: b.pyralo");
    // Taken off the stored list too: said once.
    EXPECT_EQ(settings->RecallRecentFiles(RecentDownloadsSection),
              (QStringList{files[0], files[2]}));
    flow->OpenDownloadClick();
    EXPECT_TRUE(dialogs->OpenRequests[5].RecentNote.isEmpty());
}

TEST_F(DownloadFlow, CancelledOpenDialogDoesNothing) {
    makeFlow();
    flow->OpenDownloadClick();
    EXPECT_TRUE(dialogs->Errors.isEmpty());
    EXPECT_TRUE(explorers.empty());
}

} // namespace

TEST(DownloadProgress, BesideTheBarPercentBytesRateAndTimeLeft) {
    struct Case {
        uint32_t done, total;
        int64_t elapsedMs;
        const char* text;
    } cases[] = {
        {0, 0, 0, ""}, // no size yet
        {0, 29696, 0, "0 % - 0 B of 29.0 KiB"},
        {512, 1000, 500, "51 % - 512 B of 1000 B"}, // under a second: no rate yet
        {12595, 29696, 10000, "42 % - 12.3 KiB of 29.0 KiB - 1.2 KiB/s - 14 s left"},
        {1048576, 4194304, 4000, "25 % - 1.0 MiB of 4.0 MiB - 256.0 KiB/s - 12 s left"},
        {100, 1000000, 1000, "0 % - 100 B of 976.6 KiB - 100 B/s - 2 h 46 min left"},
        {1000, 1000, 5000, "100 % - 1000 B of 1000 B - 200 B/s - 0 s left"},
        {2000, 1000, 5000, "100 % - 1000 B of 1000 B - 200 B/s - 0 s left"}, // never above the size
    };
    for (const Case& c : cases)
        EXPECT_EQ(DownloadProgressText(c.done, c.total, c.elapsedMs), QString::fromLatin1(c.text)) << c.text;
}
