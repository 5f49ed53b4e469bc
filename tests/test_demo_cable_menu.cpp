// Demo mode's menu pulls the simulated cable and plugs it in again: the window goes
// through the cable-pulled state and, plugged in again, connects again. Driven by
// real mouse clicks on the menu bar and the menu.
#include "DemoCableMenu.h"
#include "DemoInstrument.h"
#include "FakeUserDialogs.h"
#include "dmComms.h"
#include "frmMain.h"

#include <QAbstractButton>
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace pyralo;
using namespace pyralo::test;

namespace {

// Opens the menu by clicking its title on the menu bar, then clicks the item with the given object
// name. The form must be shown first, since both clicks aim at laid-out geometry. A failed ASSERT
// returns only from this helper; the calling test runs on.
void ChooseFromMenu(TMainForm& form, QMenu& menu, const char* action) {
    QMenuBar* bar = form.menuBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu.menuAction()).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu.isVisible(); }, 2000));
    auto* item = menu.findChild<QAction*>(QString::fromLatin1(action));
    ASSERT_NE(item, nullptr) << action;
    ASSERT_TRUE(item->isEnabled()) << action;
    QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(item).center());
    // An open menu would take the next click on the bar as a request to close it, so the helper
    // returns only once it is hidden.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !menu.isVisible(); }, 2000));
}

} // namespace

TEST(DemoCableMenu, UnplugGivesTheCablePulledStateAndReplugConnectsAgain) {
    QTemporaryDir dir;
    // Declared before the form, so it is destroyed after it: the form's enumerator and the cable
    // menu both come from this object.
    TDemoInstrument demo;
    TMainFormOptions options;
    options.Parts = &LinkedWindowParts();
    options.Enumerator = demo.CableEnumerator();
    auto fake = std::make_unique<TFakeUserDialogs>();
    // Taken before the move below, which leaves the pointer null; the test reads the recorded
    // errors and warnings through it.
    TFakeUserDialogs& dialogs = *fake;
    options.Dialogs = std::move(fake);
    options.GlobalData = std::make_unique<TGlobalData>(dir.filePath("PYRALO.ini"), dir.filePath("service.ini"));
    TMainForm form(std::move(options));
    form.OpenUrl = [](const QUrl&) {};
    QMenu* menu = InstallDemoCableMenu(form, demo);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    const QString firstPath = demo.DevicePath();
    EXPECT_EQ(form.StatusText(1), "Compatible port found at " + firstPath);
    auto* connect = form.findChild<QAbstractButton*>("btnConnect");
    QTest::mouseClick(connect, Qt::LeftButton);
    // Checked with no wait, so connecting has to finish within the click's own handler.
    ASSERT_TRUE(form.CommsData().Connected());
    const QString serial = form.findChild<QLineEdit*>("edPyraloSerialNumber")->text();
    EXPECT_FALSE(serial.isEmpty());

    ChooseFromMenu(form, *menu, "actUnplugCable");
    EXPECT_FALSE(form.CommsData().Connected());
    EXPECT_EQ(form.StatusText(1), "") << "no cable";
    EXPECT_EQ(form.findChild<QLineEdit*>("edPyraloSerialNumber")->text(), "");
    EXPECT_FALSE(connect->isEnabled());
    EXPECT_FALSE(menu->findChild<QAction*>("actUnplugCable")->isEnabled());

    ChooseFromMenu(form, *menu, "actReplugCable");
    // The path is asked for again instead of reusing firstPath, so the test holds even if
    // replugging gives the device another path.
    EXPECT_EQ(form.StatusText(1), "Compatible port found at " + demo.DevicePath());
    EXPECT_TRUE(form.CommsData().Connected()) << "connected again, as before the cable was pulled";
    EXPECT_EQ(form.findChild<QLineEdit*>("edPyraloSerialNumber")->text(), serial);
    EXPECT_TRUE(dialogs.Errors.isEmpty()) << dialogs.Errors.join('|').toStdString();
    EXPECT_TRUE(dialogs.Warnings.isEmpty()) << dialogs.Warnings.join('|').toStdString();

    // Pulled while not connected: plugged in again it waits for CONNECT.
    QTest::mouseClick(form.findChild<QAbstractButton*>("btnDisconnect"), Qt::LeftButton);
    // ChooseFromMenu requires an enabled item, so this also shows that the earlier replug made
    // unplugging available again.
    ChooseFromMenu(form, *menu, "actUnplugCable");
    ChooseFromMenu(form, *menu, "actReplugCable");
    EXPECT_FALSE(form.CommsData().Connected());
    EXPECT_TRUE(connect->isEnabled());
}
