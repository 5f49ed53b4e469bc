// A cable pulled out is said above the pages, where the technician looks, and the
// line goes when the cable is back; pulled during a download it gives one question,
// not an error box first. Against the simulated instrument on a pseudo-terminal,
// with real mouse clicks.
#include "ConnectionFlow.h"
#include "DownloadFlow.h"
#include "frmExplore.h"
#include "frmSetup.h"
#include "MainWindowFixture.h"
#include "RawDownloadFile.h"
#include "SetupWidgets.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

using namespace pyralo;
using namespace pyralo::test;

namespace {

class CableBanner : public MainWindow {
protected:
    QLabel* Banner() { return form->lblCableBanner; }
    void MouseClick(const char* name) {
        QTest::mouseClick(Control<QAbstractButton>(name), Qt::LeftButton);
    }
    void OpenDownloadByKey() {
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        QTest::keyClick(form.get(), Qt::Key_O, Qt::ControlModifier);
    }
    // The banner is shown in the window, on the side of the pages, not in the status bar.
    void ExpectBannerSays(const QString& text) {
        ASSERT_TRUE(Banner()->isVisible());
        EXPECT_EQ(Banner()->text(), text);
        const QRect shown(Banner()->mapTo(form.get(), QPoint(0, 0)), Banner()->size());
        EXPECT_TRUE(form->centralWidget()->geometry().contains(shown))
            << "inside the window's body";
        EXPECT_GE(shown.left(), Control("btnConnect")->mapTo(form.get(), QPoint(0, 0)).x() +
                                    Control("btnConnect")->width())
            << "right of the command column, where the pages were";
        EXPECT_GE(Banner()->height(), Banner()->heightForWidth(Banner()->width())) << "not cut";
    }
};

TEST_F(CableBanner, PulledWhileIdleIsSaidAboveThePagesUntilTheCableIsBack) {
    struct Case {
        const char* Name;
        bool Connected;
        const char* Text;
    };
    const Case cases[] = {{"connected", true, CablePulledWhileConnectedText},
                          {"not connected", false, CablePulledText}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        StartInstrument();
        CreateForm();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        EXPECT_FALSE(Banner()->isVisible()) << "no cable at start is not a pulled cable";
        PlugCable(sim->devicePath());
        if (c.Connected) {
            MouseClick("btnConnect");
            ASSERT_TRUE(form->CommsData().Connected());
        }
        EXPECT_FALSE(Banner()->isVisible());

        PullCable();
        ExpectBannerSays(QString::fromLatin1(c.Text));
        EXPECT_FALSE(PagesShown());
        EXPECT_EQ(form->StatusText(1), "");

        // Back: the banner goes and CONNECT works again.
        StartInstrument();
        PlugCable(sim->devicePath());
        EXPECT_FALSE(Banner()->isVisible());
        EXPECT_EQ(form->StatusText(1), "Compatible port found at " + sim->devicePath());
        MouseClick("btnConnect");
        EXPECT_TRUE(form->CommsData().Connected());
        EXPECT_FALSE(Banner()->isVisible());
        EXPECT_TRUE(dialogs->Errors.isEmpty()) << dialogs->Errors.join('|').toStdString();
        EXPECT_TRUE(dialogs->Warnings.isEmpty()) << dialogs->Warnings.join('|').toStdString();
        EXPECT_TRUE(dialogs->Informations.isEmpty())
            << dialogs->Informations.join('|').toStdString();
        form.reset();
        sim.reset();
    }
}

// The port fails before the cable watch sees the cable go (as a pulled USB cable
// often does): the lost connection is said at once, the pulled cable once it is known.
TEST_F(CableBanner, APortThatFailsFirstIsSaidAsALostConnectionThenAsThePulledCable) {
    StartInstrument();
    CreateForm();
    PlugCable(sim->devicePath());
    MouseClick("btnConnect");
    ASSERT_TRUE(form->CommsData().Connected());
    sim->stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->CommsData().Connected(); }, 5000));
    ExpectBannerSays(QString::fromLatin1(ConnectionLostBannerText));
    devices.clear();
    form->CommsData().FTDIDetector().CheckForDeviceChanges();
    ExpectBannerSays(QString::fromLatin1(CablePulledWhileConnectedText));
    EXPECT_TRUE(dialogs->Errors.isEmpty()) << dialogs->Errors.join('|').toStdString();
    EXPECT_TRUE(dialogs->Warnings.isEmpty()) << dialogs->Warnings.join('|').toStdString();

    // DISCONNECT is the user's own: nothing to say.
    StartInstrument();
    PlugCable(sim->devicePath());
    EXPECT_FALSE(Banner()->isVisible());
    MouseClick("btnConnect");
    ASSERT_TRUE(form->CommsData().Connected());
    MouseClick("btnDisconnect");
    EXPECT_FALSE(Banner()->isVisible());
}

TInstrumentState FourRegistrations() {
    TInstrumentState state = KnownInstrument();
    AddDailyRegistrations(state, 4);
    return state;
}

// One box for one event: why it stopped (the connection, not the instrument), what
// arrived and where it went, and the offer; the banner says the rest.
TEST_F(CableBanner, PulledDuringADownloadGivesOneQuestionAndTheBanner) {
    StartInstrument(FourRegistrations());
    CreateForm();
    const QString rawFolder = dir.filePath("raw");
    form->SetupForm().adeDefaultRegistrationsFolder->SetText(rawFolder);
    PlugCable(sim->devicePath());
    MouseClick("btnConnect");
    ASSERT_TRUE(form->CommsData().Connected());
    dialogs->Answer = TAnswer::Yes;

    // Pulled after the first registration's items have arrived.
    int reports = 0;
    TCommsProgressNotification shown = form->CommsData().OnDownloadProgress;
    form->CommsData().OnDownloadProgress = [&, shown](TCommsData* sender, uint32_t progress,
                                                      uint32_t max, bool error,
                                                      const QString& status, bool& cancel) {
        shown(sender, progress, max, error, status, cancel);
        if (++reports == 4)
            PullCable();
    };
    MouseClick("btnDownload");

    EXPECT_TRUE(dialogs->Errors.isEmpty()) << dialogs->Errors.join('|').toStdString();
    EXPECT_TRUE(dialogs->Warnings.isEmpty()) << dialogs->Warnings.join('|').toStdString();
    EXPECT_TRUE(dialogs->Informations.isEmpty()) << dialogs->Informations.join('|').toStdString();
    ASSERT_EQ(dialogs->Questions.size(), 1) << dialogs->Questions.join('|').toStdString();
    const QStringList rawFiles = QDir(rawFolder).entryList(QDir::Files);
    ASSERT_EQ(rawFiles.size(), 1) << "what came is kept";
    const QString rawFile = QDir(rawFolder).filePath(rawFiles[0]);
    const size_t arrived = LoadRawDownload(rawFile).Registrations.size();
    EXPECT_GE(arrived, 1u);
    EXPECT_LT(arrived, 4u);
    EXPECT_EQ(dialogs->Questions[0],
              QStringLiteral("The download stopped: The connection to the PYRALO was lost.\n"
                             "%1 registrations arrived before it stopped. They were saved in %2.\n"
                             "Show them in the data explorer?")
                  .arg(arrived)
                  .arg(QDir::toNativeSeparators(rawFile)));
    ExpectBannerSays(QString::fromLatin1(CablePulledWhileConnectedText));
    const auto explorers = form->findChildren<TExploreForm*>();
    ASSERT_EQ(explorers.size(), 1);
    explorers[0]->MarkSaved();
}

// An empty registrations folder in the preferences shows, greyed, the folder that is
// used instead, and browsing and "Open download..." start there; a typed folder wins.
TEST_F(CableBanner, PreferencesShowTheFolderInEffectWhenNoneIsSet) {
    const QString fallback = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    ASSERT_FALSE(fallback.isEmpty());
    CreateForm();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    TSetupForm& setup = form->SetupForm();
    setup.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&setup));
    TDirectoryEdit* box = setup.adeDefaultRegistrationsFolder;
    QLineEdit* edit = box->Edit();
    EXPECT_EQ(edit->text(), "") << "nothing chosen yet";
    EXPECT_EQ(edit->placeholderText(), QDir::toNativeSeparators(fallback) + " (default)");

    QTest::mouseClick(box->findChild<QToolButton*>(), Qt::LeftButton);
    ASSERT_EQ(dialogs->FolderInitials.size(), 1);
    EXPECT_EQ(dialogs->FolderInitials[0], fallback) << "browsing starts in the folder in effect";
    setup.accept();
    OpenDownloadByKey();
    ASSERT_EQ(dialogs->OpenRequests.size(), 1u);
    EXPECT_EQ(dialogs->OpenRequests[0].Folder, fallback);

    // Typed by hand: that folder is used, and the default shows again once it is erased.
    setup.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&setup));
    const QString chosen = dir.filePath("mine");
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClicks(edit, chosen);
    setup.accept();
    OpenDownloadByKey();
    ASSERT_EQ(dialogs->OpenRequests.size(), 2u);
    EXPECT_EQ(dialogs->OpenRequests[1].Folder, chosen);
    setup.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&setup));
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    EXPECT_EQ(box->FolderInEffect(), fallback);
    setup.accept();
}

} // namespace
