// The main window against the simulated instrument on a pseudo-terminal, with a
// cable watch fed by the test and every modal question answered by the test.
#include "DemoInstrument.h"
#include "dmComms.h"
#include "FakeUserDialogs.h"
#include "frmExplore.h"
#include "frmMain.h"
#include "frmSetup.h"
#include "FTDI_VCOM.h"
#include "IniFile.h"
#include "MainWindowFixture.h"
#include "DropFiles.h"
#include "PtyPeer.h"
#include "RawDownloadFile.h"
#include "RegistrationFixtures.h"
#include "SimulatedInstrument.h"

#include <QAbstractAnimation>
#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <set>

using namespace pyralo;
using namespace pyralo::test;


TEST_F(MainWindow, CableConnectIdentityAndPulledCable) {
    // The simulated instrument comes first because its device path is what the cable watch reports
    // later.
    StartInstrument();
    CreateForm();
    EXPECT_EQ(form->windowTitle(), "PYRALO 2.0");
    EXPECT_EQ(form->lblVersion->text(), "V1.1.0.0");
    // With no cable there is no port to connect to, so the button waits for the watch.
    EXPECT_FALSE(Enabled("btnConnect"));
    EXPECT_EQ(form->StatusText(1), "");
    EXPECT_FALSE(PagesShown());

    const QString path = sim->devicePath();
    PlugCable(path);
    EXPECT_TRUE(Enabled("btnConnect"));
    EXPECT_EQ(form->StatusText(1), "Compatible port found at " + path);

    // One click opens the port, reads the identity and fills the boxes; the checks below rely on
    // all of that being over when Click returns.
    Click("btnConnect");
    EXPECT_EQ(dialogs->PortDialogs, 0) << "the cable's port is listed: no dialog";
    ASSERT_TRUE(form->CommsData().Connected());
    EXPECT_EQ(form->StatusText(0), "Device connected at " + path);
    EXPECT_TRUE(PagesShown());
    EXPECT_EQ(form->PageControl->currentWidget(), form->tsPyralo);
    // Connecting by itself must leave the instrument out of calibration mode.
    EXPECT_FALSE(sim->calibrationModeOn());
    EXPECT_EQ(Box("edPyraloSerialNumber"), "PY2-0042");
    EXPECT_EQ(Box("edPyraloDeviceName"), "Roof station");
    // Versions in the user's number format ("1,2" in German); the calibration
    // date in the fixed form, as it goes into exports.
    const QString hardware = QStringLiteral("1") + QLocale().decimalPoint() + QStringLiteral("2");
    EXPECT_EQ(Box("edHWVersion"), hardware);
    // The stored version is in tenths and a whole number is shown without decimals, so 20 reads 2.
    EXPECT_EQ(Box("edFWVersion"), "2");
    EXPECT_EQ(Box("edLastCalDate"), "2024-03-15");
    ShowPage(form->tsCalibratePyralo);
    EXPECT_EQ(Box("edPyraloSerialNumberEdit"), "PY2-0042");
    EXPECT_EQ(Box("edPyraloHWVersionEdit"), hardware);
    EXPECT_FALSE(Enabled("btnConnect"));
    EXPECT_TRUE(Enabled("btnDisconnect"));
    EXPECT_TRUE(Enabled("btnSyncDateTime"));
    // A placeholder while connected, before a raw count has been shown; after the cable is pulled
    // the label reads Disconnected instead.
    EXPECT_EQ(Control<QLabel>("lblPyraloRawCounts")->text(), "...");
    EXPECT_TRUE(dialogs->Warnings.isEmpty());
    EXPECT_TRUE(dialogs->Errors.isEmpty());

    // Pulling the cable must end the connection without a click. The boxes and both status texts
    // are emptied too, so the identity of an instrument that is gone does not stay on screen.
    PullCable();
    EXPECT_FALSE(form->CommsData().Connected());
    EXPECT_FALSE(PagesShown());
    EXPECT_FALSE(Enabled("btnConnect"));
    EXPECT_FALSE(Enabled("btnDisconnect"));
    EXPECT_EQ(form->StatusText(0), "");
    EXPECT_EQ(form->StatusText(1), "");
    for (const char* box : {"edPyraloSerialNumber", "edPyraloDeviceName", "edHWVersion", "edFWVersion",
                            "edLastCalDate", "edPyraloSerialNumberEdit", "edPyraloDeviceNameEdit"})
        EXPECT_EQ(Box(box), "") << box;
    EXPECT_EQ(Control<QLabel>("lblPyraloRawCounts")->text(), "Disconnected");
}

TEST_F(MainWindow, PortNotListedAsksAndReportsAFailedConnect) {
    CreateForm();
    // A path in the test's own temporary folder that nothing creates, so opening it is bound to
    // fail.
    dialogs->PortAnswer = dir.filePath(QStringLiteral("no-such-port"));
    form->CommsData().SetPortName(*dialogs->PortAnswer);
    // The flow is called directly because the Connect button is disabled while no cable is
    // reported.
    form->Flow().ConnectClick();
    EXPECT_EQ(dialogs->PortDialogs, 1);
    EXPECT_TRUE(dialogs->PortsOffered.contains(*dialogs->PortAnswer)) << "the selected port is offered too";
    EXPECT_FALSE(form->CommsData().Connected());
    EXPECT_EQ(form->StatusText(0), "Device NOT connected to " + *dialogs->PortAnswer);
    // A port that does not open is reported in the status bar alone, with no message box to
    // answer.
    EXPECT_TRUE(dialogs->Errors.isEmpty());
    EXPECT_TRUE(dialogs->Warnings.isEmpty());
}

TEST_F(MainWindow, SilentInstrumentIsUnreachableAndTheCableIsSearchedAgain) {
    TPtyPeer silent;
    // The port opens and takes requests, but no reply is ever sent. This is a later failure than a
    // missing port: it shows while the instrument is being read.
    silent.Responder = [](const Bytes&) { return std::nullopt; };
    CreateForm();
    PlugCable(silent.devicePath());
    // Cleared so that only a fresh search can fill it again.
    Control<QLabel>("StatusPanel1")->clear();

    Click("btnConnect");
    // Unlike a port that does not open, an instrument that does not answer raises a warning.
    EXPECT_EQ(dialogs->Warnings, QStringList{"Unable to access the PYRALO."});
    // A request did go out, so the failure comes from the missing reply and not from the port.
    EXPECT_FALSE(silent.Requests.empty());
    EXPECT_FALSE(form->CommsData().Connected());
    EXPECT_FALSE(PagesShown());
    EXPECT_EQ(form->StatusText(0), "");
    // The panel was cleared before the click, so this text proves that a new search ran after the
    // failed connect.
    EXPECT_EQ(form->StatusText(1), "Compatible port found at " + silent.devicePath());
    // The cable is still there, so the user can try again at once.
    EXPECT_TRUE(Enabled("btnConnect"));
    EXPECT_FALSE(Enabled("btnDisconnect"));
}

TEST_F(MainWindow, InvalidCalibrationDateDropsTheConnection) {
    TInstrumentState state = KnownInstrument();
    // Month 13: the instrument answers, but with a date that does not exist.
    state.Calibration.CalibrationDate = {2024, 13, 1};
    StartInstrument(state);
    CreateForm();
    PlugCable(sim->devicePath());
    Click("btnConnect");
    // A reply with an unusable date is handled like no reply at all: the same warning, the
    // connection dropped, and the serial number that came with it not shown.
    EXPECT_EQ(dialogs->Warnings, QStringList{"Unable to access the PYRALO."});
    EXPECT_FALSE(form->CommsData().Connected());
    EXPECT_EQ(Box("edPyraloSerialNumber"), "");
}

TEST_F(MainWindow, ClockSyncWithAndWithoutWarning) {
    ConnectToInstrument();
    // A PC clock an hour ahead: the instrument takes it and reads it back.
    form->Flow().Now = [] { return QDateTime::currentDateTime().addSecs(3600); };
    Click("btnSyncDateTime");
    EXPECT_TRUE(dialogs->Warnings.isEmpty());
    // The offset is measured against the running clock, so a second is allowed for rounding and
    // for the time the click takes.
    EXPECT_NEAR(static_cast<double>(sim->state().ClockOffsetSeconds), 3600.0, 1.0);

    // The PC clock moves on 5 s between setting and reading back.
    int calls = 0;
    // The first call, for setting, gives the present time and later calls give 5 s more. The
    // instrument's clock then reads about 5 s behind on the check, which is too much to count as
    // synchronized. The counter is captured by reference so that it lives on between calls.
    form->Flow().Now = [&calls] { return QDateTime::currentDateTime().addSecs(calls++ == 0 ? 0 : 5); };
    Click("btnSyncDateTime");
    EXPECT_EQ(dialogs->Warnings,
              QStringList{"Not synchronized, possibly because the PYRALO is currently busy with a registration."});
    // A clock that did not follow is a warning; errors are kept for times that cannot be sent, as
    // in the next test.
    EXPECT_TRUE(dialogs->Errors.isEmpty());
}

TEST_F(MainWindow, ClockSyncWithAPcClockTheInstrumentCannotHoldSendsNothing) {
    ConnectToInstrument();
    const auto before = sim->state().ClockOffsetSeconds;
    // An invalid date-time, the day a TDateTime counts from (value 0), and a year before zero.
    for (const QDateTime& bad : {QDateTime(), QDateTime(QDate(1899, 12, 30), QTime(0, 0)),
                                 QDateTime(QDate(-2024, 1, 1), QTime(0, 0))}) {
        // Cleared so that the count below belongs to this round alone.
        dialogs->Errors.clear();
        // Captured by value, because the form keeps the function after the loop variable is gone.
        form->Flow().Now = [bad] { return bad; };
        Click("btnSyncDateTime");
        ASSERT_EQ(dialogs->Errors.size(), 1) << bad.toString().toStdString();
        EXPECT_TRUE(dialogs->Errors[0].startsWith("The instrument's clock cannot be set to this date"))
            << dialogs->Errors[0].toStdString();
    }
    // The offset is compared exactly: even a correct time sent to the instrument could have moved
    // it.
    EXPECT_EQ(sim->state().ClockOffsetSeconds, before);
}

TEST_F(MainWindow, FactoryStoreWritesElevenCharacterSerialAndDefaultsABadVersion) {
    ConnectToInstrument(slFactory);
    ShowPage(form->tsCalibratePyralo);
    EXPECT_FALSE(Control("btnStoreFactorySettings")->isHidden());
    // Eleven characters fill the serial number field to its last byte and leave no room for a
    // terminating zero.
    Control<QLineEdit>("edPyraloSerialNumberEdit")->setText("ABCDEFGHIJK");
    Control<QLineEdit>("edPyraloDeviceNameEdit")->setText("Lab bench");
    // Text that is not a number falls back to version 1.0, stored as 10 and shown as 1, and does
    // not stop the store.
    Control<QLineEdit>("edPyraloHWVersionEdit")->setText("not a number");
    Click("btnStoreFactorySettings");

    ASSERT_TRUE(dialogs->Errors.isEmpty()) << dialogs->Errors.join("\n").toStdString();
    const TFactorySettings stored = sim->state().Factory;
    // Built from the whole array, since a full field has no zero at which a C string would end.
    EXPECT_EQ(std::string(stored.SerialNumber.begin(), stored.SerialNumber.end()), "ABCDEFGHIJK");
    EXPECT_EQ(textField(stored.DeviceName), "Lab bench");
    EXPECT_EQ(stored.HardwareVersion, 10);
    EXPECT_EQ(stored.OEMType, oem_tolvik);
    EXPECT_EQ(stored.FirmwareVersion, 20) << "fields not edited keep their value";
    // The box on the first page was not edited, so its new text shows that the window refreshed
    // itself after the store.
    EXPECT_EQ(Box("edPyraloSerialNumber"), "ABCDEFGHIJK") << "shown again whole";
    EXPECT_EQ(Box("edHWVersion"), "1");
}

TEST_F(MainWindow, FactoryStoreOutOfRangeSendsNothing) {
    ConnectToInstrument(slFactory);
    ShowPage(form->tsCalibratePyralo);
    Control<QLineEdit>("edPyraloSerialNumberEdit")->setText("CHANGED");
    // 26 would be 260 in tenths, more than the 255 a version byte holds; 25.5 is the highest that
    // fits. Unlike text that is no number, it is refused and not replaced.
    Control<QLineEdit>("edPyraloHWVersionEdit")->setText("26");
    int stores = 0;
    // The comparison adds 1 for a request with code 6 and 0 otherwise. Counting requests catches a
    // store that happens to leave the state as it was.
    QObject::connect(sim.get(), &TSimulatedInstrument::requestHandled, [&](int code, bool) { stores += code == 6; });
    Click("btnStoreFactorySettings");
    ASSERT_EQ(dialogs->Errors.size(), 1);
    // The message must name the refused value, so the user can see which entry to correct.
    EXPECT_TRUE(dialogs->Errors[0].contains("26")) << dialogs->Errors[0].toStdString();
    EXPECT_EQ(textField(sim->state().Factory.SerialNumber), "PY2-0042");
    EXPECT_EQ(stores, 0);
    // Qt shows a progress bar as busy when its minimum and maximum are both 0. Leaving early with
    // an error must put the maximum back too.
    EXPECT_FALSE(Control<QProgressBar>("CommsProgressBar")->maximum() == 0) << "busy marquee ended";
}

// A style's marquee animation that outlives the busy state repaints the bar about 60
// times a second for ever: an idle connected window must have none running.
TEST_F(MainWindow, IdleConnectedWindowRunsNoAnimation) {
    ConnectToInstrument(slUser);
    for (const char* name : {"CommsProgressBar", "CommsDownloadProgressBar"}) {
        auto* bar = Control<QProgressBar>(name);
        // Painted at once, because a style may start its animation while drawing; without this
        // there might be nothing to find yet.
        bar->repaint();
        int running = 0;
        // A style's animation is a child object of the widget it repaints, so it is found under
        // the bar.
        for (const QAbstractAnimation* a : bar->findChildren<QAbstractAnimation*>())
            running += a->state() == QAbstractAnimation::Running;
        EXPECT_EQ(running, 0) << name;
        EXPECT_NE(bar->maximum(), 0) << name << ": no marquee when idle";
    }
}

TEST_F(MainWindow, ServiceLevelHidesCalibrationAndStore) {
    // The levels build on each other: the user sees neither, calibration adds the calibration
    // page, and factory adds the store button.
    const struct {
        TServicelevel Level;
        bool Calibrate, Store;
    } cases[] = {{slUser, false, false}, {slCalibration, true, false}, {slFactory, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Level);
        // The level is given when the window is created, so each case needs a new one.
        CreateForm(c.Level);
        // isHidden tells whether the control itself was hidden. isVisible would be false here in
        // any case, as the pages are not shown without a connection.
        EXPECT_EQ(!Control("btnConfigure")->isHidden(), c.Calibrate);
        EXPECT_EQ(form->PageControl->isTabVisible(form->PageControl->indexOf(form->tsCalibratePyralo)), c.Calibrate);
        ShowPage(form->tsCalibratePyralo);
        EXPECT_EQ(!Control("btnStoreFactorySettings")->isHidden(), c.Store);
    }
}

TEST_F(MainWindow, EveryControlOfTheEnablingTableExists) {
    CreateForm();
    // The pages are shown before the search, so that controls belonging to them are there to be
    // found.
    ShowEveryPage();
    // The rules name their controls as text, which the compiler cannot check. A control renamed in
    // the window but not in the table gives nullptr here.
    for (const TAllowanceRule& rule : AllowanceRules())
        EXPECT_NE(form->findChild<QObject*>(rule.Control), nullptr) << rule.Control.toStdString();
}

namespace {

// Four registrations of a few sample items each: the download takes many requests.
TInstrumentState InstrumentWithRegistrations() {
    TInstrumentState state = KnownInstrument();
    AddDailyRegistrations(state, 4);
    return state;
}

} // namespace

// The close box during a download: asked first; Yes stops the transfer, keeps
// what came as a raw file and ends the program, with no explorer left behind.
TEST_F(MainWindow, ClosingDuringADownloadAsksThenStopsKeepsTheDataAndEnds) {
    // Both answers run through the same steps, each with a new instrument and window, and part
    // ways at the checks.
    for (const TAnswer answer : {TAnswer::No, TAnswer::Yes}) {
        SCOPED_TRACE(answer == TAnswer::Yes ? "Yes" : "No");
        StartInstrument(InstrumentWithRegistrations());
        CreateForm();
        // A folder for each answer, so that the count of raw files below is not mixed with the
        // other round's.
        const QString rawFolder = dir.filePath(answer == TAnswer::Yes ? "raw-yes" : "raw-no");
        form->SetupForm().adeDefaultRegistrationsFolder->SetText(rawFolder);
        PlugCable(sim->devicePath());
        Click("btnConnect");
        ASSERT_TRUE(form->CommsData().Connected());
        bool quit = false;
        // Replaced so that ending the program sets a flag and the test process goes on.
        form->Quit = [&quit] { quit = true; };
        dialogs->Answer = answer;

        // The close box, after two items have arrived.
        int reports = 0;
        // The window's own handler is kept and called first, so progress is shown as usual before
        // the test steps in.
        TCommsProgressNotification shown = form->CommsData().OnDownloadProgress;
        form->CommsData().OnDownloadProgress = [&, shown](TCommsData* sender, uint32_t progress, uint32_t max,
                                                          bool error, const QString& status, bool& cancel) {
            shown(sender, progress, max, error, status, cancel);
            // Equal to 3 and not more, because the download goes on after No and later reports
            // must not ask again. The close box is thus pressed in the middle of the transfer,
            // from inside its own callback.
            if (++reports == 3)
                form->close();
        };
        Click("btnDownload");

        EXPECT_EQ(dialogs->Questions, QStringList{DownloadRunningQuestion});
        EXPECT_TRUE(dialogs->Errors.isEmpty()) << dialogs->Errors.join('|').toStdString();
        const QStringList rawFiles = QDir(rawFolder).entryList(QDir::Files);
        // Also guards the rawFiles[0] used below.
        ASSERT_EQ(rawFiles.size(), 1) << "the raw download is kept either way";
        const auto explorers = form->findChildren<TExploreForm*>();
        if (answer == TAnswer::No) {
            EXPECT_FALSE(quit);
            EXPECT_TRUE(form->isVisible());
            ASSERT_EQ(explorers.size(), 1);
            EXPECT_EQ(explorers[0]->lbRegistrations->rowCount(), 4)
                << "the download ran to its end";
            explorers[0]->MarkSaved();
        } else {
            EXPECT_TRUE(quit);
            EXPECT_FALSE(form->isVisible());
            EXPECT_TRUE(explorers.isEmpty());
            // The message has to name the file that is really in the folder, since no explorer
            // opens to show the data.
            EXPECT_EQ(dialogs->Informations,
                      QStringList{"The download was saved in " +
                                  QDir::toNativeSeparators(QDir(rawFolder).filePath(rawFiles[0])) + "."});
            // Loading it back shows that a file cut short is still readable. It holds between one
            // and three of the four registrations.
            const TRawDownload raw = LoadRawDownload(QDir(rawFolder).filePath(rawFiles[0]));
            EXPECT_GE(raw.Registrations.size(), 1u);
            EXPECT_LT(raw.Registrations.size(), 4u) << "the transfer stopped";
            // Geometry is saved as on every close.
            EXPECT_TRUE(TIniFile(SettingsFile()).ReadInteger("MainForm", "Width").has_value());
        }
        // The window goes first: after No it is still connected to the simulated instrument's
        // port. Both are gone before the next round creates its own.
        form.reset();
        sim.reset();
    }
}

// EXIT during a download asks the same question; Yes stops the transfer, keeps
// what came and ends the program, without saving the window's place (as EXIT never does).
TEST_F(MainWindow, ExitDuringADownloadAsksThenStopsKeepsTheDataAndEnds) {
    StartInstrument(InstrumentWithRegistrations());
    CreateForm();
    const QString rawFolder = dir.filePath("raw-exit");
    form->SetupForm().adeDefaultRegistrationsFolder->SetText(rawFolder);
    PlugCable(sim->devicePath());
    Click("btnConnect");
    ASSERT_TRUE(form->CommsData().Connected());
    int quits = 0;
    // A counter instead of a flag, so that ending the program twice would be noticed.
    form->Quit = [&quits] { ++quits; };
    dialogs->Answer = TAnswer::Yes;
    int reports = 0;
    TCommsProgressNotification shown = form->CommsData().OnDownloadProgress;
    form->CommsData().OnDownloadProgress = [&, shown](TCommsData* sender, uint32_t progress, uint32_t max, bool error,
                                                      const QString& status, bool& cancel) {
        shown(sender, progress, max, error, status, cancel);
        // The click comes from inside the transfer's callback, so EXIT has to stay enabled during
        // a download.
        if (++reports == 3)
            QTest::mouseClick(Control<QAbstractButton>("btnExit"), Qt::LeftButton);
    };
    QTest::mouseClick(Control<QAbstractButton>("btnDownload"), Qt::LeftButton);

    EXPECT_EQ(dialogs->Questions, QStringList{DownloadRunningQuestion});
    EXPECT_EQ(quits, 1);
    const QStringList rawFiles = QDir(rawFolder).entryList(QDir::Files);
    ASSERT_EQ(rawFiles.size(), 1) << "what came is kept";
    // Four would mean that the transfer ran to its end in spite of Yes.
    EXPECT_LT(LoadRawDownload(QDir(rawFolder).filePath(rawFiles[0])).Registrations.size(), 4u) << "the transfer stopped";
    EXPECT_TRUE(form->findChildren<TExploreForm*>().isEmpty());
    // The settings file is new in this test, so a stored width could have come from EXIT alone.
    EXPECT_FALSE(TIniFile(SettingsFile()).ReadInteger("MainForm", "Width").has_value());
}

TEST_F(MainWindow, CloseBoxSavesGeometryAndExitDoesNot) {
    CreateForm();
    bool quit = false;
    form->Quit = [&quit] { quit = true; };
    // EXIT comes first, while nothing has been stored yet; after the close box a missing width
    // could no longer be checked.
    Click("btnExit");
    EXPECT_TRUE(quit);
    EXPECT_FALSE(TIniFile(SettingsFile()).ReadInteger("MainForm", "Width").has_value());

    // A size that the 800 x 600 offscreen screen holds in width; the window's own
    // minimum height wins over the screen's (a larger stored size would be fitted).
    const QSize stored = form->minimumSizeHint() + QSize(20, 0);
    // Checks the test's own precondition: a window too wide for the screen would be fitted on
    // loading, and the comparison at the end would fail for that reason.
    ASSERT_LT(stored.width(), 780);
    form->resize(stored);
    form->close();
    // The first window is destroyed before the second is made, so the size can reach the new one
    // through the settings file alone.
    form.reset();
    CreateForm();
    EXPECT_EQ(form->size(), stored);
}

namespace {

// Preferences are tested without a main window or an instrument. The folder is declared first
// because the settings paths are built from it; members are destroyed in reverse order, so it also
// outlives them.
class Preferences : public ::testing::Test {
protected:
    QTemporaryDir dir;
    TGlobalData globalData{dir.filePath("PYRALO.ini"), dir.filePath("service.ini")};
    TFakeUserDialogs dialogs;
};

} // namespace

TEST_F(Preferences, FreshStartHasAReadablePaletteAndEmptyFolders) {
    TSetupForm form(globalData, dialogs);
    ASSERT_EQ(TSetupForm::ColorButtonNames().size(), 22);
    // A set drops duplicates, so 22 entries at the end mean that no two buttons share a colour.
    std::set<QRgb> colours;
    for (const QString& name : TSetupForm::ColorButtonNames()) {
        EXPECT_NE(form.ColorButton(name)->Color(), QColor(Qt::black)) << name.toStdString();
        EXPECT_NE(form.ColorButton(name)->Color(), QColor(Qt::white)) << name.toStdString();
        colours.insert(form.ColorButton(name)->Color().rgb());
    }
    EXPECT_EQ(colours.size(), 22u) << "no two series alike";
    EXPECT_EQ(form.adeDefaultRegistrationsFolder->Text(), "");
    EXPECT_EQ(form.adeDefaultCalibrationsFolder->Text(), "");
}

TEST_F(Preferences, ChoicesAreKeptWhenClosedByTheCloseBox) {
    {
        TSetupForm form(globalData, dialogs);
        // The fake dialog hands this colour to the button on the next click; an empty answer
        // stands for Cancel.
        dialogs.ColorAnswer = QColor(0x12, 0x34, 0x56);
        form.ColorButton("btnSmart2Avg")->click();
        dialogs.ColorAnswer.reset(); // cancelled: unchanged
        form.ColorButton("btnPulse")->click();
        dialogs.FolderAnswer = dir.filePath("registrations");
        form.adeDefaultRegistrationsFolder->Browse();
        dialogs.FolderAnswer = dir.filePath("calibrations");
        form.adeDefaultCalibrationsFolder->Browse();
        form.show();
        form.close(); // the close box, not OK
    }
    // Read from the file after the form is gone, so the check covers what was written and not what
    // the form remembers.
    const TIniFile file(dir.filePath("PYRALO.ini"));
    // 0x12 red, 0x34 green shifted by 8 bits and 0x56 blue shifted by 16 add up to 0x563412, the
    // reverse of the usual RRGGBB order.
    EXPECT_EQ(file.ReadInteger("btnSmart2Avg", "Color"), 0x563412) << "red in the low byte";
    // The first settings file now holds the choices, so the palette's own colour is taken from a
    // form on new, empty settings.
    TGlobalData fresh{dir.filePath("fresh.ini"), dir.filePath("fresh-service.ini")};
    const QColor pulse = TSetupForm(fresh, dialogs).ColorButton("btnPulse")->Color();
    // The colour of a button whose dialog was cancelled is written as well, with the value it
    // already had.
    EXPECT_EQ(file.ReadInteger("btnPulse", "Color"), pulse.red() | pulse.green() << 8 | pulse.blue() << 16)
        << "the unchanged palette colour";

    // A second form on the same settings must show the choices again, which covers loading as well
    // as saving.
    TSetupForm again(globalData, dialogs);
    EXPECT_EQ(again.ColorButton("btnSmart2Avg")->Color(), QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(again.ColorButton("btnPulse")->Color(), pulse);
    EXPECT_EQ(again.adeDefaultRegistrationsFolder->Text(), dir.filePath("registrations"));
    EXPECT_EQ(again.adeDefaultCalibrationsFolder->Text(), dir.filePath("calibrations"));
    EXPECT_TRUE(dialogs.Errors.isEmpty());
}

TEST_F(Preferences, UnwritableSettingsFileIsReportedOnClose) {
    // The folder is not created, so the settings file in it cannot be written.
    TGlobalData unwritable(dir.filePath("missing-folder/PYRALO.ini"), dir.filePath("service.ini"));
    TSetupForm form(unwritable, dialogs);
    form.show();
    form.close();
    // The close is where the settings are written, so that is where the failure has to reach the
    // user, and once.
    ASSERT_EQ(dialogs.Errors.size(), 1);
    EXPECT_TRUE(dialogs.Errors[0].startsWith("Unable to write to ")) << dialogs.Errors[0].toStdString();
}

TEST_F(MainWindow, DownloadOpensAnExplorerAndReportsThroughTheDialogs) {
    TInstrumentState state = KnownInstrument();
    AddDailyRegistrations(state, 2);
    StartInstrument(std::move(state));
    CreateForm();
    PlugCable(sim->devicePath());
    Click("btnConnect");
    ASSERT_TRUE(form->CommsData().Connected());

    Click("btnDownload");
    ASSERT_EQ(dialogs->Informations.size(), 1);
    // Just the start is compared, because the rest is a path that differs from run to run.
    EXPECT_TRUE(dialogs->Informations[0].startsWith("Downloaded 2 Registrations.\nThe download was saved in "))
        << dialogs->Informations[0].toStdString();
    EXPECT_TRUE(dialogs->Errors.isEmpty()) << dialogs->Errors.join('|').toStdString();
    const auto explorers = form->findChildren<TExploreForm*>();
    ASSERT_EQ(explorers.size(), 1);
    EXPECT_TRUE(Enabled("btnDownload")) << "idle again after the download";
}

TEST_F(MainWindow, CancelledDownloadIsReportedAsCancelledWithProgressTextAndAStillLayout) {
    StartInstrument(InstrumentWithRegistrations());
    CreateForm();
    form->SetupForm().adeDefaultRegistrationsFolder->SetText(dir.filePath("raw"));
    PlugCable(sim->devicePath());
    Click("btnConnect");
    ASSERT_TRUE(form->CommsData().Connected());
    // The bar's place is measured next, and it is final once the window is on screen and laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    auto* bar = Control<QProgressBar>("CommsDownloadProgressBar");
    auto* cancel = Control<QPushButton>("btnCancelDownload");
    auto* text = Control<QLabel>("lblDownloadProgress");
    const QRect barBefore = bar->geometry();

    // The mouse on Cancel after two items have arrived.
    int reports = 0;
    QString shownText;
    QRect barDuring;
    TCommsProgressNotification shown = form->CommsData().OnDownloadProgress;
    // The parameter is called cancelled because cancel is already the button that the function
    // captures.
    form->CommsData().OnDownloadProgress = [&, shown](TCommsData* sender, uint32_t progress, uint32_t max,
                                                      bool error, const QString& status, bool& cancelled) {
        shown(sender, progress, max, error, status, cancelled);
        if (++reports == 3) {
            // Text and geometry are copied now, while Cancel is showing; by the time Click returns
            // the label is empty and the button hidden again.
            shownText = text->text();
            barDuring = bar->geometry();
            // A failed ASSERT leaves this function and not the test, so a hidden button is not
            // clicked and the download runs on to the checks below.
            ASSERT_TRUE(cancel->isVisible());
            QTest::mouseClick(cancel, Qt::LeftButton);
        }
    };
    Click("btnDownload");

    EXPECT_TRUE(shownText.contains(" % - ")) << shownText.toStdString();
    EXPECT_TRUE(shownText.contains(" of ")) << shownText.toStdString();
    EXPECT_EQ(barDuring, barBefore) << "Cancel appearing does not move the bar";
    EXPECT_FALSE(cancel->isVisible());
    EXPECT_EQ(bar->geometry(), barBefore);
    EXPECT_TRUE(text->text().isEmpty()) << "nothing left running beside the bar";
    EXPECT_EQ(bar->value(), 0);
    ASSERT_EQ(dialogs->Informations.size(), 1);
    EXPECT_TRUE(dialogs->Informations[0].startsWith("The download was cancelled. "))
        << dialogs->Informations[0].toStdString();
    // A cancelled download must not read like a finished one, although part of the data was saved.
    EXPECT_FALSE(dialogs->Informations[0].contains("Downloaded"));
    EXPECT_TRUE(dialogs->Informations[0].contains("_partial.pyralo"));
    const auto explorers = form->findChildren<TExploreForm*>();
    ASSERT_EQ(explorers.size(), 1);
    // How many registrations arrived depends on where the cancel fell, so the unfinished one is
    // looked up as the last row.
    const int rows = explorers[0]->lbRegistrations->rowCount();
    ASSERT_GE(rows, 1);
    EXPECT_TRUE(explorers[0]->lbRegistrations->item(rows - 1, 0)->text().endsWith(" (partial)"));
    explorers[0]->close();
    // Carries out pending deleteLater requests now, as no event loop runs between here and the end
    // of the test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(MainWindow, CtrlOOpensADownloadFile) {
    CreateForm();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->activateWindow();
    // Qt passes a shortcut to the active window alone, so the key would be lost if it were sent
    // earlier.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(form.get(), Qt::Key_O, Qt::ControlModifier);
    // No cable is plugged in here: opening a file has to work without an instrument.
    ASSERT_EQ(dialogs->OpenRequests.size(), 1u) << "the file question, answered with cancel";
    EXPECT_EQ(dialogs->OpenRequests[0].Title, "Open download");
}

// .pyralo files dropped on the main window open as "Open download..." opens
// them: one file, then two of one instrument merged into one explorer. The drop
// is a QDropEvent with the files' URLs (the offscreen platform has no real drag).
TEST_F(MainWindow, DroppedDownloadsOpenInTheExplorer) {
    CreateForm();
    QStringList files;
    // The later day comes first, so the merged list can be in order by sorting on the start time
    // and not by following the files.
    for (int day : {7, 3}) {
        TRawDownload d;
        d.SerialNumber = "PY2-0042";
        d.DownloadTime = QDateTime(QDate(2024, 6, day), QTime(9, 0), Qt::UTC);
        d.Registrations = {fixtures::Registration(0x0001, fixtures::Clock(2024, 5, day, 10, 0, 0),
                                                  60, {fixtures::Rec(1, 2, 3)})};
        files << dir.filePath(QStringLiteral("day%1.pyralo").arg(day));
        SaveRawDownload(files.last(), d);
    }
    auto drop = [this](const QStringList& dropped) {
        EXPECT_TRUE(DropFiles(form.get(), dropped).Dropped) << "the window takes the drop";
    };
    drop({files[0]});
    // One file gives one explorer with its single registration, the baseline for the merge.
    auto explorers = form->findChildren<TExploreForm*>();
    ASSERT_EQ(explorers.size(), 1);
    EXPECT_EQ(explorers[0]->lbRegistrations->rowCount(), 1);
    drop(files);
    explorers = form->findChildren<TExploreForm*>();
    // The second drop opens an explorer of its own and leaves the first as it was.
    ASSERT_EQ(explorers.size(), 2);
    // The merged explorer is picked by its two rows, so the test does not depend on the order in
    // which findChildren returns them. If neither has two, the ASSERT below stops the test.
    TExploreForm* merged =
        explorers[0]->lbRegistrations->rowCount() == 2 ? explorers[0] : explorers[1];
    ASSERT_EQ(merged->lbRegistrations->rowCount(), 2);
    EXPECT_EQ(merged->lbRegistrations->item(0, 0)->text(), "2024-05-03 10:00:00") << "by start";
    EXPECT_EQ(merged->lbRegistrations->item(1, 0)->text(), "2024-05-07 10:00:00");
    EXPECT_TRUE(dialogs->Errors.isEmpty()) << dialogs->Errors.join('|').toStdString();
    for (TExploreForm* e : form->findChildren<TExploreForm*>()) {
        e->MarkSaved();
        e->close();
    }
}
