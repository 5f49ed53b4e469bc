// A whole calibration from the window on the demo bench, as a technician runs
// it in demo mode: the demo instrument, the demo bench's generator and its
// quiet reference meter, the program's own certificate maker and a private CUPS
// queue. Only the rates are faster than the real ones (instrument samples,
// meter readings), so the run takes seconds instead of minutes.
#include "AgilentHandler.h"
#include "CalibrationWindowFlow.h"
#include "DemoBench.h"
#include "DemoInstrument.h"
#include "dmComms.h"
#include "dmVG.h"
#include "FakeUserDialogs.h"
#include "frmMain.h"
#include "frmSetup.h"
#include "HidDevices.h"
#include "MainWindowFixture.h"
#include "PrivateCups.h"
#include "SimulatedInstrument.h"
#include "VGWords.h"
#include "WaitFor.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace pyralo;
using namespace pyralo::test;

TEST(DemoCalibration, AWholeRunFromTheWindowWritesAndPrintsTheCertificate) {
    pyralo::testing::TPrivateCups cups;
    ASSERT_TRUE(cups.problem().empty()) << cups.problem();
    // Before the program's first use of CUPS: the printer list comes from this server.
    qputenv("CUPS_SERVER", cups.socket().toUtf8());

    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("certificates"));
    ASSERT_TRUE(QDir().mkpath(folder));
    TDemoInstrument demo;
    // 500 samples a second: the 16 a point needs come in 32 ms.
    demo.Instrument().setCalibrationRate(500);
    TDemoBench bench(&demo.Instrument());

    QList<TSerialDeviceInfo> unused;
    TFakeUserDialogs* dialogs = nullptr;
    TMainFormOptions options = TestFormOptions(dir, slCalibration, unused, dialogs);
    options.Enumerator = demo.CableEnumerator();
    options.Meters = bench.Meters();
    options.GeneratorSpec = bench.GeneratorSpec();
    options.HidEnumerator =
        MakeSocketHidEnumerator(bench.GeneratorSocket(), VG_VENDOR_ID, VG_PRODUCT_ID);
    TMainForm form(std::move(options));
    form.OpenUrl = [](const QUrl&) {};
    form.VGData().SetInitDelay(20);
    form.VGData().HidDevices().SetPollInterval(50);
    form.SetupForm().adeDefaultRegistrationsFolder->SetText(folder);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    const auto control = [&](const char* name) {
        auto* widget = form.findChild<QWidget*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    };
    const auto caption = [&](const char* name) {
        return static_cast<QLabel*>(control(name))->text();
    };
    const auto click = [&](const char* name) { QTest::mouseClick(control(name), Qt::LeftButton); };

    ASSERT_TRUE(WaitFor([&] { return control("btnConnect")->isEnabled(); }));
    click("btnConnect");
    ASSERT_TRUE(form.CommsData().Connected());
    ASSERT_TRUE(WaitFor([&] { return control("btnConfigure")->isEnabled(); }));
    click("btnConfigure");
    ASSERT_TRUE(WaitFor([&] { return form.tsCalibratePyralo->isVisible(); }));
    // A reading every 10 ms: a meter window of 32 fills in a third of a second
    // (the meter comes with the page).
    form.AgilentHandler().SetPeriod(10);
    ASSERT_TRUE(
        WaitFor([&] { return caption("VGConnectedLabel") == "Voltage generator attached"; }));

    // The bench's only meter is chosen already.
    auto* meters = static_cast<QComboBox*>(control("cbAgilentSelector"));
    ASSERT_EQ(meters->currentIndex(), 0);
    click("btnConnectAgilent");
    ASSERT_TRUE(WaitFor([&] { return form.AgilentHandler().Online(); }));
    auto* name = static_cast<QLineEdit*>(control("leOperatorName"));
    name->setFocus();
    QTest::keyClicks(name, QStringLiteral("D. Demo"));
    auto* printers = static_cast<QComboBox*>(control("cmbPrinters"));
    printers->setFocus();
    QTest::keyClick(printers, Qt::Key_Down);
    ASSERT_EQ(printers->currentText(), "CertPDF");
    ASSERT_TRUE(control("btnNewCalibration")->isEnabled());
    click("btnNewCalibration");
    ASSERT_TRUE(form.CalibrationFlow().Running()) << dialogs->Informations.join('\n').toStdString();

    // Each point waits only for its own rules: with the demo bench's meter the
    // whole run takes seconds at these rates.
    ASSERT_TRUE(WaitFor([&] { return !form.CalibrationFlow().Running(); }, 60000))
        << caption("stCalibrationStatus").toStdString() << " / "
        << caption("lblWaitingFor").toStdString() << " / "
        << caption("lblUnmetLimits").toStdString();
    EXPECT_TRUE(dialogs->Warnings.isEmpty()) << dialogs->Warnings.join('\n').toStdString();
    ASSERT_TRUE(WaitFor([&] { return caption("lblCertificate").contains("printed"); }, 60000))
        << caption("lblCertificate").toStdString() << " / "
        << dialogs->Errors.join('\n').toStdString();
    EXPECT_TRUE(dialogs->Errors.isEmpty()) << dialogs->Errors.join('\n').toStdString();
    EXPECT_FALSE(demo.Instrument().calibrationModeOn());

    // One certificate, its three files side by side, named on the page.
    const QDir out(folder);
    const QStringList workbooks = out.entryList({QStringLiteral("*.xlsx")}, QDir::Files);
    ASSERT_EQ(workbooks.size(), 1) << out.entryList(QDir::Files).join(' ').toStdString();
    const QString base = out.filePath(QFileInfo(workbooks.first()).completeBaseName());
    for (const char* suffix : {".pdf", ".json"})
        EXPECT_TRUE(QFileInfo(base + QLatin1String(suffix)).size() > 0)
            << base.toStdString() << suffix;
    EXPECT_TRUE(caption("lblCertificate").contains(base + QStringLiteral(".pdf")))
        << caption("lblCertificate").toStdString();
    EXPECT_TRUE(
        WaitFor([&] { return cups.completedJobs().contains(QStringLiteral("CertPDF-")); }, 60000))
        << cups.log();
}
