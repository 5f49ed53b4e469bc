// The main window's feedback to the technician: what a clock sync found and did,
// and the question and confirmation around storing factory settings. Driven with
// real mouse events against the simulated instrument.
#include "ClockSyncText.h"
#include "MainWindowFixture.h"
#include "ScopedTimeZone.h"

#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

using namespace pyralo;
using namespace pyralo::test;

namespace {

TDateTime At(int y, int mo, int d, int h, int mi, int s) {
    TDateTime value = 0;
    EXPECT_TRUE(TryEncodeDateTime(y, mo, d, h, mi, s, 0, value));
    return value;
}

// A wall-clock time as the PC's clock gives it, without a zone.
QDateTime Wall(int h, int mi, int s) { return QDateTime(QDate(2030, 3, 31), QTime(h, mi, s), Qt::UTC); }

} // namespace

TEST(ClockSyncText, ReportsBeforeAfterAndSignedDrift) {
    struct Case {
        TDateTime Before, Pc, After;
        const char* Expected;
    };
    const Case cases[] = {
        {At(2026, 12, 16, 10, 0, 0), At(2026, 12, 16, 10, 2, 5), At(2026, 12, 16, 10, 2, 5),
         "The PYRALO's clock was set to the PC's time.\n\nBefore: 2026-12-16 10:00:00\n"
         "After: 2026-12-16 10:02:05\nDrift: -125 s (the PYRALO's clock was behind the PC)"},
        // Across midnight and a year end, ahead.
        {At(2027, 1, 1, 0, 0, 30), At(2026, 12, 31, 23, 59, 50), At(2026, 12, 31, 23, 59, 50),
         "The PYRALO's clock was set to the PC's time.\n\nBefore: 2027-01-01 00:00:30\n"
         "After: 2026-12-31 23:59:50\nDrift: +40 s (the PYRALO's clock was ahead of the PC)"},
        {At(2026, 6, 1, 8, 0, 0), At(2026, 6, 1, 8, 0, 0), At(2026, 6, 1, 8, 0, 1),
         "The PYRALO's clock was set to the PC's time.\n\nBefore: 2026-06-01 08:00:00\n"
         "After: 2026-06-01 08:00:01\nDrift: 0 s (the PYRALO's clock was right)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClockSyncReport(c.Before, c.Pc, c.After), QString::fromUtf8(c.Expected));
    // A day and a half behind, in seconds.
    EXPECT_EQ(ClockDriftSeconds(At(2026, 3, 1, 0, 0, 0), At(2026, 3, 2, 12, 0, 0)), -129600);
}

// Set at a time the Amsterdam zone skips (02:30 on the last Sunday of March):
// the instrument's clock has no zone, so it must show 02:30 as it stands.
TEST_F(MainWindow, ClockSyncShowsTheClockBeforeAndAfterWithTheDrift) {
    TScopedTimeZone zone("Europe/Amsterdam");
    ConnectToInstrument();
    auto* sync = Control<QPushButton>("btnSyncDateTime");

    form->Flow().Now = [] { return Wall(2, 30, 0); };
    QTest::mouseClick(sync, Qt::LeftButton);
    ASSERT_EQ(dialogs->Informations.size(), 1) << dialogs->Warnings.join('|').toStdString();
    EXPECT_TRUE(dialogs->Informations[0].contains("After: 2030-03-31 02:30:00"))
        << dialogs->Informations[0].toStdString();

    // The PC is 2 min 5 s later than the instrument now runs.
    form->Flow().Now = [] { return Wall(2, 32, 5); };
    QTest::mouseClick(sync, Qt::LeftButton);
    ASSERT_EQ(dialogs->Informations.size(), 2);
    const QString report = dialogs->Informations[1];
    // The instrument's clock ran on for a moment between the two clicks.
    static const QRegularExpression expected(QStringLiteral(
        "^The PYRALO's clock was set to the PC's time\\.\n\nBefore: 2030-03-31 02:30:0([01])\n"
        "After: 2030-03-31 02:32:0[56]\nDrift: -12([45]) s \\(the PYRALO's clock was behind the PC\\)$"));
    const auto match = expected.match(report);
    ASSERT_TRUE(match.hasMatch()) << report.toStdString();
    EXPECT_EQ(match.captured(1).toInt() + match.captured(2).toInt(), 5) << "drift agrees with the time before";
    EXPECT_TRUE(dialogs->Warnings.isEmpty());
}

TEST_F(MainWindow, FactoryStoreAsksFirstAndConfirmsWhenDone) {
    ConnectToInstrument(slFactory);
    form->PageControl->setCurrentWidget(form->tsCalibratePyralo);
    auto* store = Control<QPushButton>("btnStoreFactorySettings");
    Control<QLineEdit>("edPyraloSerialNumberEdit")->setText("PY2-0077");
    Control<QLineEdit>("edPyraloDeviceNameEdit")->setText("Lab bench");
    Control<QLineEdit>("edPyraloHWVersionEdit")->setText("2");
    const QString question = QStringLiteral(
        "Store these factory settings in the PYRALO?\n\nSerial number: PY2-0077\nDevice name: Lab bench\n"
        "Hardware version: 2");

    // No: nothing is written and nothing is claimed.
    dialogs->Answer = TAnswer::No;
    QTest::mouseClick(store, Qt::LeftButton);
    EXPECT_EQ(dialogs->Questions, QStringList{question});
    EXPECT_EQ(textField(sim->state().Factory.SerialNumber), "PY2-0042");
    EXPECT_TRUE(dialogs->Informations.isEmpty());

    dialogs->Answer = TAnswer::Yes;
    QTest::mouseClick(store, Qt::LeftButton);
    EXPECT_EQ(dialogs->Questions.size(), 2);
    EXPECT_EQ(textField(sim->state().Factory.SerialNumber), "PY2-0077");
    EXPECT_EQ(sim->state().Factory.HardwareVersion, 20);
    EXPECT_EQ(dialogs->Informations, QStringList{"The factory settings were stored in the PYRALO."});
    EXPECT_EQ(Box("edPyraloSerialNumber"), "PY2-0077");
    EXPECT_TRUE(dialogs->Errors.isEmpty()) << dialogs->Errors.join('|').toStdString();
}

TEST_F(MainWindow, FactoryStoreWithAValueOutOfRangeAsksNothing) {
    ConnectToInstrument(slFactory);
    form->PageControl->setCurrentWidget(form->tsCalibratePyralo);
    Control<QLineEdit>("edPyraloHWVersionEdit")->setText("26");
    QTest::mouseClick(Control<QPushButton>("btnStoreFactorySettings"), Qt::LeftButton);
    EXPECT_TRUE(dialogs->Questions.isEmpty());
    EXPECT_EQ(dialogs->Errors.size(), 1);
    EXPECT_TRUE(dialogs->Informations.isEmpty());
}
