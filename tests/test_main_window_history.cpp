// The station records in the main window, against the simulated instrument on
// a pseudo-terminal: the status bar's calibration-due notice when an
// instrument connects, and the HISTORY window on the connected instrument,
// whose download rows open in the data explorer and certificate rows in the
// desktop's viewer. The records live in a private data folder (XDG_DATA_HOME)
// made for this program; each test's instrument has a serial number of its own.
#include "frmExplore.h"
#include "frmSetup.h"
#include "HistoryModel.h"
#include "HistoryWindow.h"
#include "IniFile.h"
#include "LocalRecords.h"
#include "MainWindowFixture.h"
#include "SimulatedInstrument.h"
#include "WaitFor.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTableView>
#include <QTest>
#include <QUuid>

// Drives the main window by its buttons against a simulated instrument and checks what it makes of
// the station's stored events. A global environment points XDG_DATA_HOME at a temporary folder
// before the first test, so the window and the tests that append events directly share one records
// file. The fixture connects the instrument, opens the history and double-clicks rows; the tests
// then look at the due label, the history model, the explorers or the URL handed to the viewer.
// The store outlives each test, so random serial numbers keep their events apart.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

using namespace pyralo;
using namespace pyralo::test;

namespace {

// The records where the program keeps them, in a data folder of this program's
// own: the test mode's shared folder would mix them with other programs'.
class TPrivateDataHome : public ::testing::Environment {
public:
    void SetUp() override {
        FHome = std::make_unique<QTemporaryDir>();
        qputenv("XDG_DATA_HOME", FHome->path().toUtf8());
        // In test mode QStandardPaths ignores XDG_DATA_HOME and uses a fixed folder of its own, so
        // it has to be off for the variable to count.
        QStandardPaths::setTestModeEnabled(false);
    }
    // Destroying the QTemporaryDir deletes the folder, records included, once the last test is
    // over.
    void TearDown() override { FHome.reset(); }
    // Valid only after SetUp has set the variable. The path must be the one the window uses, or
    // events appended here would not show up in it.
    static QString RecordsPath() {
        return qEnvironmentVariable("XDG_DATA_HOME") + "/PYRALO2/records.sqlite";
    }

private:
    std::unique_ptr<QTemporaryDir> FHome;
};
// The initialiser registers the environment before the tests run. GoogleTest takes ownership of
// the object, so it must not be deleted here.
const auto* const DataHome = ::testing::AddGlobalTestEnvironment(new TPrivateDataHome);

// The bound is exclusive, so eight digits always suffice: 1234 gives "H00001234", nine characters.
QString uniqueSerial() {
    // At most 11 characters: the instrument's field.
    return QStringLiteral("H%1").arg(QRandomGenerator::global()->bounded(100000000), 8, 10,
                                     QLatin1Char('0'));
}

// The date set here is the one the instrument itself reports, independent of any calibration event
// in the station's records.
TInstrumentState instrument(const QString& serial, TClockDate calibrated) {
    TInstrumentState state = KnownInstrument();
    setTextField(state.Factory.SerialNumber, serial);
    state.Calibration.CalibrationDate = calibrated;
    return state;
}

TRecordEvent calibrationOf(const QString& serial, const QDateTime& when, const QJsonArray& files) {
    TRecordEvent e;
    e.Id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    e.Station = "bench-9";
    e.User = "anna";
    e.PcTime = when.toUTC();
    e.Serial = serial;
    e.DeviceName = "Roof station";
    e.Kind = TEventKind::Calibration;
    e.Payload = {{"Result", "completed"}, {"Operator", "Anna"}, {"Files", files}};
    return e;
}

class MainWindowHistory : public MainWindow {
protected:
    // GoogleTest builds a new fixture for each test, so this draws a new number each time.
    QString serial = uniqueSerial();

    void Connect(TInstrumentState state) {
        StartInstrument(std::move(state));
        CreateForm();
        PlugCable(sim->devicePath());
        Click("btnConnect");
        ASSERT_TRUE(form->CommsData().Connected());
    }
    QLabel* DueLabel() { return Control<QLabel>("lblCalibrationDue"); }
    // ASSERT macros need a void function, so this one uses EXPECT and may return null; callers
    // assert on the result before using it.
    THistoryWindow* OpenHistory() {
        QTest::mouseClick(Control<QAbstractButton>("btnHistory"), Qt::LeftButton);
        THistoryWindow* history = form->HistoryWindow();
        EXPECT_NE(history, nullptr);
        if (history) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(history));
        }
        return history;
    }
    void DoubleClickRow(THistoryWindow* history, int row) {
        // visualRect answers in viewport coordinates, so the clicks go to the viewport and not to
        // the view. The index has to belong to the very model the view shows.
        QTableView* view = history->tvEvents;
        const QRect cell = view->visualRect(history->Model().index(row, THistoryModel::ctKind));
        // As a hand does it: the first click selects, the second opens.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    }
    // Gives the first match from the top, or -1 when no event has that kind.
    int RowOfKind(THistoryWindow* history, TEventKind kind) {
        for (int row = 0; row < history->Model().rowCount(); ++row)
            if (history->Model().EventAt(row)->Kind == kind)
                return row;
        return -1;
    }
};

} // namespace

TEST_F(MainWindowHistory, ConnectingAnInstrumentDueForCalibrationSaysSinceWhen) {
    const QDate monthAgo = QDate::currentDate().addMonths(-1);
    // The first two cases differ only in the interval: 2020-01-10 plus the default twelve months
    // gives 2021-01-10, plus 24 months 2022-01-10. The third has the same old date, but a newer
    // calibration in the records silences the notice.
    const struct {
        const char* What;
        TClockDate Reported;
        int IntervalMonths; // 0: none set by the administrator
        bool RecentlyCalibratedHere;
        const char* Expected; // empty: nothing said
    } cases[] = {
        {"reported long ago, the default interval",
         {2020, 1, 10},
         0,
         false,
         "Calibration due since 2021-01-10"},
        {"reported long ago, two years set",
         {2020, 1, 10},
         24,
         false,
         "Calibration due since 2022-01-10"},
        {"reported long ago, but calibrated here a month ago", {2020, 1, 10}, 0, true, ""},
        {"reported a month ago",
         {static_cast<uint16_t>(monthAgo.year()), static_cast<uint8_t>(monthAgo.month()),
          static_cast<uint8_t>(monthAgo.day())},
         0,
         false,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // All cases share one store, so each needs its own serial; the calibration appended for
        // one must not count for another.
        serial = uniqueSerial();
        if (c.RecentlyCalibratedHere)
            TLocalRecords(TPrivateDataHome::RecordsPath())
                .Append(calibrationOf(serial, QDateTime::currentDateTimeUtc().addDays(-30), {}));
        StartInstrument(instrument(serial, c.Reported));
        CreateForm();
        // Written before connecting, when the notice is decided. With 0 no file is written and the
        // default interval applies.
        if (c.IntervalMonths > 0) {
            TIniFile service(dir.filePath("service.ini"));
            service.WriteInteger("Records", "CalibrationIntervalMonths", c.IntervalMonths);
            service.UpdateFile();
        }
        PlugCable(sim->devicePath());
        Click("btnConnect");
        ASSERT_TRUE(form->CommsData().Connected());
        EXPECT_EQ(DueLabel()->text(), QLatin1String(c.Expected));
        EXPECT_EQ(DueLabel()->isVisible(), *c.Expected != '\0');
        Click("btnDisconnect");
        EXPECT_FALSE(DueLabel()->isVisible()) << "said only while the instrument is connected";
        EXPECT_EQ(DueLabel()->text(), "");
        form.reset();
        sim.reset();
        // Left in place, the 24 months would carry over to the later cases, which count on the
        // default.
        QFile::remove(dir.filePath("service.ini"));
    }
}

TEST_F(MainWindowHistory, HistoryOpensOnTheConnectedInstrumentsEvents) {
    Connect(instrument(serial, {2024, 3, 15}));
    THistoryWindow* history = OpenHistory();
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->Serial(), serial);
    ASSERT_EQ(history->Model().rowCount(), 1);
    // A reference to the live model, so the checks after SYNC see the added row through it.
    const THistoryModel& m = history->Model();
    EXPECT_EQ(m.data(m.index(0, THistoryModel::ctKind)).toString(), "connected");
    EXPECT_EQ(m.data(m.index(0, THistoryModel::ctSummary)).toString(),
              "hardware 1.2, firmware 2.0, calibrated 2024-03-15");
    EXPECT_EQ(m.data(m.index(0, THistoryModel::ctInstrumentClock)).toString(), "");

    // SYNC adds an event with the instrument's clock; HISTORY again shows it.
    Click("btnSyncDateTime");
    QTest::mouseClick(Control<QAbstractButton>("btnHistory"), Qt::LeftButton);
    // The same window is refreshed, so the earlier pointer still serves. The newest event is on
    // top: row 0 is now the SYNC.
    ASSERT_EQ(history->Model().rowCount(), 2);
    EXPECT_FALSE(m.data(m.index(0, THistoryModel::ctInstrumentClock)).toString().isEmpty());

    // Still there without the instrument: its events stay chosen.
    Click("btnDisconnect");
    QTest::mouseClick(Control<QAbstractButton>("btnHistory"), Qt::LeftButton);
    EXPECT_EQ(history->Serial(), serial);
    EXPECT_EQ(history->Model().rowCount(), 2);
}

TEST_F(MainWindowHistory, ADoubleClickOnADownloadOpensItInTheExplorer) {
    TInstrumentState state = instrument(serial, {2024, 3, 15});
    AddDailyRegistrations(state, 3);
    StartInstrument(std::move(state));
    CreateForm();
    const QString rawFolder = dir.filePath("raw");
    form->SetupForm().adeDefaultRegistrationsFolder->SetText(rawFolder);
    PlugCable(sim->devicePath());
    Click("btnConnect");
    ASSERT_TRUE(form->CommsData().Connected());
    Click("btnDownload");
    const QStringList kept = QDir(rawFolder).entryList({"*.pyralo"}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    const QString file = rawFolder + "/" + kept[0];
    // Counts visible windows only, so a closed explorer drops out even if its object still exists.
    const auto explorers = [] {
        std::vector<TExploreForm*> list;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* e = qobject_cast<TExploreForm*>(w); e && e->isVisible())
                list.push_back(e);
        return list;
    };
    // Starts from none open, so the one found later can only come from the double click. The loop
    // runs over a returned copy, which closing windows does not disturb.
    for (TExploreForm* e : explorers())
        e->close();
    ASSERT_TRUE(WaitFor([&] { return explorers().empty(); }));

    THistoryWindow* history = OpenHistory();
    ASSERT_NE(history, nullptr);
    const int row = RowOfKind(history, TEventKind::Download);
    ASSERT_GE(row, 0);
    DoubleClickRow(history, row);
    ASSERT_TRUE(WaitFor([&] { return explorers().size() == 1; }));
    TExploreForm* opened = explorers().front();
    EXPECT_EQ(opened->windowTitle(), "Data explorer \u2014 " + kept[0]);
    EXPECT_EQ(opened->lbRegistrations->rowCount(), 3);
    opened->close();
    ASSERT_TRUE(WaitFor([&] { return explorers().empty(); }));

    // Moved away since: said, and no explorer.
    ASSERT_TRUE(QFile::rename(file, file + ".moved"));
    DoubleClickRow(history, row);
    // value() gives an empty string for an index out of range, so with no warning at all the
    // comparison fails instead of crashing.
    EXPECT_EQ(dialogs->Warnings.value(dialogs->Warnings.size() - 1),
              file + " is no longer there: it was moved or deleted after it was recorded.");
    EXPECT_TRUE(explorers().empty());
}

TEST_F(MainWindowHistory, ADoubleClickOnACalibrationOpensItsCertificateInTheViewer) {
    const QString pdf = dir.filePath("RS-" + serial + "-20240304.pdf");
    {
        // An empty file is enough, as its URL is only captured and no viewer starts.
        QFile f(pdf);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The workbook comes first in the list and the PDF second, so opening simply the first file
    // would fail the test.
    TLocalRecords(TPrivateDataHome::RecordsPath())
        .Append(calibrationOf(serial, QDateTime(QDate(2024, 3, 4), QTime(10, 30), Qt::UTC),
                              {QJsonObject{{"File", dir.filePath("RS.xlsx")}, {"Sha256", ""}},
                               QJsonObject{{"File", pdf}, {"Sha256", ""}}}));
    Connect(instrument(serial, {2024, 3, 15}));
    QList<QUrl> opened;
    // Takes the place of the desktop's viewer. It holds a reference to the local list, so it
    // serves only while this test body runs.
    form->OpenUrl = [&opened](const QUrl& url) { opened << url; };
    THistoryWindow* history = OpenHistory();
    ASSERT_NE(history, nullptr);
    const int row = RowOfKind(history, TEventKind::Calibration);
    ASSERT_GE(row, 0);
    DoubleClickRow(history, row);
    // Comparing the whole list also checks that the selecting click opened nothing and the double
    // click opened the file once.
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(pdf)});
}
