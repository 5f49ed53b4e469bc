// The HISTORY window on its own, over station records the library wrote from a
// hand-written fixture into a test folder: the timeline in the user's zone,
// the kind filters, sorting by a header click, the details of an event, what a
// double-click opens (and says of a file that is gone), the drift chart of the
// chosen gain and the list of instruments due. Mouse and keys as a user works.
#include "DriftChart.h"
#include "DuePage.h"
#include "FakeExploreDialogs.h"
#include "HistoryModel.h"
#include "HistoryWindow.h"
#include "RecordsFixture.h"
#include "ScopedTimeZone.h"
#include "WaitFor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSpinBox>
#include <QTabBar>
#include <QTableView>
#include <QTableWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

// GoogleTest finds this by argument-dependent lookup, and QString is a global type, so the
// function has to stay in the global namespace. Failed comparisons then show the text as quoted
// UTF-8.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

using namespace pyralo;
using namespace pyralo::test;

namespace {

// The fixture's event ids end in these digits.
QString id(const char* last) {
    // Takes exactly one character: the prefix has 35, and together they make the 36 of a UUID. Ids
    // with two differing digits, such as those ending in ff and ee, are therefore written out in
    // full by the tests.
    return QStringLiteral("0b6f7d52-1c61-4d0e-9a51-00000000000") + QLatin1String(last);
}

// Sets up records from a fixture and opens the window over them on demand. The window's questions
// to the rest of the program go through hooks that read this fixture's members, and what it would
// open is collected in lists. A test changes members or records first, calls Open, works the
// window with mouse and keys, and compares rows, texts and lists.
class HistoryWindow : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path;
    // Shared between the fixture and the window, so a test can read and clear the recorded boxes
    // while the window uses the same object.
    std::shared_ptr<TFakeExploreDialogs> dialogs = std::make_shared<TFakeExploreDialogs>();
    // Read by the hook when the window asks. A test that wants no connection clears it before
    // Open.
    QString connected = "PY-0042";
    int intervalMonths = 12;
    QStringList downloadsOpened, certificatesOpened;
    // Declared last and so destroyed first: its hooks hold `this` and read the members above.
    std::unique_ptr<THistoryWindow> window;

    void SetUp() override {
        // The folders below the temporary one do not exist yet at this point; the fixture writer
        // is given the full path.
        path = dir.filePath("data/PYRALO2/records.sqlite");
        WriteFixtureRecords(path, "station-history.json", dir.path());
        // The files the events name, but for the certificate of 2024 and the
        // download of PY-0099: those are gone.
        for (const char* name :
             {"PY-0042_20221120_150540.pyralo", "RO-PY-0042-20220301.xlsx",
              "RO-PY-0042-20230227.xlsx", "RO-PY-0042-20230227.pdf", "RO-PY-0042-20230227.json"}) {
            // Opening for writing is enough to create an empty file. The tests check only whether
            // a file is there and which path is handed on, not what it holds.
            QFile f(dir.filePath(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
    }

    // Not part of SetUp, since several tests change the connection, the zone or the records first.
    // An empty argument stands for the fixture's own path, because a member cannot be a default
    // argument. Calling it again replaces the window.
    void Open(const QString& recordsPath = {}) {
        THistoryHooks hooks;
        hooks.ConnectedSerial = [this] { return connected; };
        hooks.OpenDownload = [this](const QString& f) { downloadsOpened << f; };
        hooks.OpenCertificate = [this](const QString& f) { certificatesOpened << f; };
        hooks.CalibrationIntervalMonths = [this] { return intervalMonths; };
        // A fixed day, so that the list of instruments due gives the same result whenever the
        // tests run.
        hooks.Today = [] { return QDate(2025, 2, 20); };
        window = std::make_unique<THistoryWindow>(recordsPath.isEmpty() ? path : recordsPath,
                                                  dialogs, std::move(hooks));
        window->show();
        // The helpers below click at positions taken from the layout, which can be relied on only
        // once the window is on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Event ids as the rows show them, top to bottom.
    QStringList Rows() {
        QStringList ids;
        // Reads through the model the table shows, so filters and sorting are reflected in the
        // result.
        for (int row = 0; row < window->Model().rowCount(); ++row)
            ids << window->Model().RowAt(row)->Id;
        return ids;
    }
    QStringList Ids(std::initializer_list<const char*> lasts) {
        QStringList ids;
        for (const char* l : lasts)
            ids << id(l);
        return ids;
    }
    // As a hand does it: the first click selects, the second opens.
    static void DoubleClick(QWidget* viewport, const QPoint& at) {
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
    }
    // visualRect gives viewport coordinates, so the point has to be sent to the table's viewport
    // and not to the table itself.
    QPoint RowCentre(int row) {
        return window->tvEvents->visualRect(window->Model().index(row, THistoryModel::ctKind))
            .center();
    }
    void ClickHeader(int column) {
        QHeaderView* header = window->tvEvents->horizontalHeader();
        // The position is relative to the scrolled viewport; half the width is added to hit the
        // middle of the section, away from the edges where a drag would resize it.
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    }
    void ClickTab(QWidget* page) {
        QTabBar* bar = window->HistoryPages->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {},
                          bar->tabRect(window->HistoryPages->indexOf(page)).center());
    }
    // The kinds' names carry underscores for spaces here: the box for "sensor table saved" is
    // asked for as "sensor_table_saved". An unknown name gives null.
    QCheckBox* KindBox(const char* name) {
        return window->findChild<QCheckBox*>(QStringLiteral("chkKind_") + QLatin1String(name));
    }
};

} // namespace

TEST_F(HistoryWindow, ReadsNothingUntilShown) {
    // Even the folders of this path are missing, so the file's absence before show and its
    // presence after tell exactly when the records are first opened.
    const QString fresh = dir.filePath("fresh/PYRALO2/records.sqlite");
    // Left without any function set: the window has to be able to show itself without them.
    THistoryHooks hooks;
    THistoryWindow unseen(fresh, dialogs, hooks);
    EXPECT_FALSE(QFile::exists(fresh)) << "made without being shown";
    unseen.show();
    EXPECT_TRUE(QFile::exists(fresh));
    EXPECT_EQ(unseen.Model().rowCount(), 0);
    EXPECT_TRUE(unseen.Problem().isEmpty()) << unseen.Problem().toStdString();
}

TEST_F(HistoryWindow, TheConnectedInstrumentsEventsNewestFirstInTheUsersZone) {
    const struct {
        const char* Zone;
        const char* Winter; // the firmware upload, 2024-03-04T10:41:00Z
        const char* Summer; // the aborted calibration, 2023-09-12T08:05:00Z
    } zones[] = {
        {"Europe/Amsterdam", "2024-03-04 11:41:00 CET", "2023-09-12 10:05:00 CEST"},
        {"America/New_York", "2024-03-04 05:41:00 EST", "2023-09-12 04:05:00 EDT"},
        {"UTC", "2024-03-04 10:41:00 UTC", "2023-09-12 08:05:00 UTC"},
    };
    for (const auto& z : zones) {
        SCOPED_TRACE(z.Zone);
        // Set before Open, so the window reads and formats its times under this zone. In Amsterdam
        // 10:41Z becomes 11:41 in winter (+1) and 08:05Z becomes 10:05 in summer (+2), which shows
        // that each event uses the offset of its own date.
        TScopedTimeZone zone(z.Zone);
        Open();
        EXPECT_EQ(window->Serial(), "PY-0042");
        // 6, a and b are missing because they belong to PY-0099. The row numbers below follow this
        // order: row 0 is event 9, row 3 is event 5 and row 6 is event 2.
        EXPECT_EQ(Rows(), Ids({"9", "8", "7", "5", "4", "3", "2", "1"}));
        const THistoryModel& m = window->Model();
        EXPECT_EQ(m.data(m.index(0, THistoryModel::ctTime)).toString(), QLatin1String(z.Winter));
        EXPECT_EQ(m.data(m.index(3, THistoryModel::ctTime)).toString(), QLatin1String(z.Summer));
        // The instrument's own clock has no zone: the same everywhere.
        EXPECT_EQ(m.data(m.index(6, THistoryModel::ctInstrumentClock)).toString(),
                  "2022-11-20 15:02:09");
        EXPECT_EQ(m.data(m.index(5, THistoryModel::ctInstrumentClock)).toString(), "");
        // The tooltip keeps the recorded UTC time whatever the zone, so the local time shown can
        // be traced back to the record.
        EXPECT_EQ(m.data(m.index(0, THistoryModel::ctTime), Qt::ToolTipRole).toString(),
                  "2024-03-04T10:41:00.000Z");
    }
    // The window of the last round is still open; the columns compared from here on hold no times,
    // so the zone no longer matters.
    const THistoryModel& m = window->Model();
    const struct {
        int Row;
        const char* Kind;
        const char* User;
        const char* Station;
        const char* Summary;
    } rows[] = {
        {0, "firmware upload", "anna", "bench-1", "completed: 1000 of 1000 bytes, CRC 1A2B"},
        {2, "sensor table saved", "jan", "bench-3", "2 sensor rows stored (were 1)"},
        {3, "calibration", "piet", "bench-2",
         "aborted: the operator stopped the calibration by Piet Jansen, meter MY87654321"},
        {5, "download", "jan", "bench-3", "2 registrations, @/PY-0042_20221120_150540.pyralo"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Kind);
        EXPECT_EQ(m.data(m.index(r.Row, THistoryModel::ctKind)).toString(), QLatin1String(r.Kind));
        EXPECT_EQ(m.data(m.index(r.Row, THistoryModel::ctUser)).toString(), QLatin1String(r.User));
        EXPECT_EQ(m.data(m.index(r.Row, THistoryModel::ctStation)).toString(),
                  QLatin1String(r.Station));
        // "@" stands for the temporary folder, whose name is known only at run time.
        EXPECT_EQ(m.data(m.index(r.Row, THistoryModel::ctSummary)).toString(),
                  QString::fromUtf8(r.Summary).replace("@", dir.path()));
    }
    // One instrument: its serial number on every row would say nothing.
    EXPECT_TRUE(window->tvEvents->isColumnHidden(THistoryModel::ctSerial));
    EXPECT_EQ(window->lblEventCount->text(), "8 of 8 events shown");
}

TEST_F(HistoryWindow, WithoutAConnectionEveryInstrumentOrTheOneChosen) {
    // Has to come before Open: the window picks its instrument from the connected serial number.
    connected.clear();
    Open();
    EXPECT_EQ(window->Serial(), "");
    EXPECT_EQ(Rows(), Ids({"b", "a", "9", "8", "7", "6", "5", "4", "3", "2", "1"}));
    EXPECT_FALSE(window->tvEvents->isColumnHidden(THistoryModel::ctSerial));
    // Chosen with the keyboard: the list holds "All instruments", PY-0042, PY-0099.
    window->cbInstrument->setFocus();
    // End goes to the last entry, PY-0099. The entry's text also carries the device name, whereas
    // Serial() gives the number alone.
    QTest::keyClick(window->cbInstrument, Qt::Key_End);
    EXPECT_EQ(window->Serial(), "PY-0099");
    EXPECT_EQ(window->cbInstrument->currentText(), "PY-0099 \u2014 Mast west");
    EXPECT_EQ(Rows(), Ids({"b", "a", "6"}));
}

TEST_F(HistoryWindow, KindCheckBoxesFilterTheTimelineAndKeepTheSelection) {
    Open();
    // Row 2 is event 7, the saved sensor table, with the calibration 8 above it.
    QTest::mouseClick(window->tvEvents->viewport(), Qt::LeftButton, {}, RowCentre(2));
    ASSERT_EQ(window->Model().EventAt(window->tvEvents->currentIndex().row())->Id, id("7"));

    // Unticking takes out 8, 5, 4 and 1, which moves event 7 from row 2 to row 1. The selection
    // therefore has to follow the event's id; one kept by row number would now point at event 3.
    QTest::mouseClick(KindBox("calibration"), Qt::LeftButton);
    EXPECT_EQ(Rows(), Ids({"9", "7", "3", "2"}));
    EXPECT_EQ(window->lblEventCount->text(), "4 of 8 events shown");
    EXPECT_EQ(window->Model().EventAt(window->tvEvents->currentIndex().row())->Id, id("7"))
        << "the selected event stays selected";
    EXPECT_TRUE(window->edDetails->toPlainText().contains("sensor table saved"));

    KindBox("download")->setFocus();
    // Space toggles the focused box, the keyboard's way to the same filter.
    QTest::keyClick(KindBox("download"), Qt::Key_Space);
    EXPECT_EQ(Rows(), Ids({"9", "7", "2"}));

    // The selected event filtered out: no details of an event no longer listed.
    QTest::mouseClick(KindBox("sensor_table_saved"), Qt::LeftButton);
    EXPECT_EQ(Rows(), Ids({"9", "2"}));
    EXPECT_FALSE(window->tvEvents->currentIndex().isValid());
    EXPECT_EQ(window->edDetails->toPlainText(), "");

    // Ticked again, the calibrations return to their places by time. Six of eight remain, as the
    // download (3) and the sensor table (7) are still filtered out.
    QTest::mouseClick(KindBox("calibration"), Qt::LeftButton);
    EXPECT_EQ(Rows(), Ids({"9", "8", "5", "4", "2", "1"}));
    EXPECT_EQ(window->lblEventCount->text(), "6 of 8 events shown");
}

TEST_F(HistoryWindow, AHeaderClickSortsByItsColumn) {
    Open();
    // The clicks build on one another, so their order matters: a second click on the same column
    // reverses it, and a click on another column starts with that column's first direction. In the
    // second row the users are reversed, yet 9, 8, 4, 1 within one user stay newest first.
    const struct {
        int Column;
        QStringList Expected;
    } clicks[] = {
        // By user, A to Z; equal users keep newest first.
        {THistoryModel::ctUser, Ids({"9", "8", "4", "1", "7", "3", "2", "5"})},
        {THistoryModel::ctUser, Ids({"5", "7", "3", "2", "9", "8", "4", "1"})},
        // Time starts newest first, then oldest first.
        {THistoryModel::ctTime, Ids({"9", "8", "7", "5", "4", "3", "2", "1"})},
        {THistoryModel::ctTime, Ids({"1", "2", "3", "4", "5", "7", "8", "9"})},
        {THistoryModel::ctKind, Ids({"8", "5", "4", "1", "2", "3", "9", "7"})},
    };
    for (const auto& c : clicks) {
        SCOPED_TRACE(c.Column);
        ClickHeader(c.Column);
        EXPECT_EQ(Rows(), c.Expected);
    }
}

TEST_F(HistoryWindow, TheSelectedEventShowsAllItRecorded) {
    TScopedTimeZone zone("Europe/Amsterdam");
    Open();
    // Row 6 is event 2. The instrument's clock reads 15:02:09 against 15:02:11 on the PC, which
    // agrees with the recorded drift of 2 seconds.
    QTest::mouseClick(window->tvEvents->viewport(), Qt::LeftButton, {}, RowCentre(6));
    const QString details = window->edDetails->toPlainText();
    for (const char* part :
         {"connected", "2022-11-20 15:02:11 CET (2022-11-20T14:02:11.000Z)", "2022-11-20 15:02:09",
          "Roof east", "jan", "bench-3", "0b6f7d52-1c61-4d0e-9a51-000000000002",
          "\"CalibrationDate\": \"2022-03-01\"", "\"DriftBefore_s\": 2"})
        EXPECT_TRUE(details.contains(QString::fromUtf8(part))) << part << "\n"
                                                               << details.toStdString();
    // Up a row with the keyboard: the download, its clock not read.
    QTest::keyClick(window->tvEvents, Qt::Key_Up);
    EXPECT_TRUE(window->edDetails->toPlainText().contains("not read"));
    EXPECT_TRUE(window->edDetails->toPlainText().contains("\"Registrations\": 2"));
}

TEST_F(HistoryWindow, ADoubleClickOpensTheDownloadOrTheCertificate) {
    Open();
    // Event 4 has a PDF, a workbook and a results file, and the PDF wins; event 1 has only the
    // workbook. The files of 8 are gone, 5 was aborted without any, and 2 is a mere connection,
    // for which nothing may open and no box may appear.
    const struct {
        const char* Event;
        QStringList Downloads, Certificates, Warnings, Informations;
    } cases[] = {
        {"3", {dir.filePath("PY-0042_20221120_150540.pyralo")}, {}, {}, {}},
        // The PDF before the workbook and the results.
        {"4", {}, {dir.filePath("RO-PY-0042-20230227.pdf")}, {}, {}},
        {"1", {}, {dir.filePath("RO-PY-0042-20220301.xlsx")}, {}, {}},
        {"8",
         {},
         {},
         {dir.filePath("RO-PY-0042-20240304.pdf") +
          " is no longer there: it was moved or deleted after it was recorded."},
         {}},
        {"5", {}, {}, {}, {"This calibration kept no certificate file."}},
        {"2", {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Event);
        // All four lists are emptied in each round, so an action that also triggers something it
        // should not is noticed.
        downloadsOpened.clear();
        certificatesOpened.clear();
        dialogs->Warnings.clear();
        dialogs->Informations.clear();
        const int row = window->Model().RowOf(id(c.Event));
        // Stops before a negative row is turned into a click position.
        ASSERT_GE(row, 0);
        DoubleClick(window->tvEvents->viewport(), RowCentre(row));
        EXPECT_EQ(downloadsOpened, c.Downloads);
        EXPECT_EQ(certificatesOpened, c.Certificates);
        EXPECT_EQ(dialogs->Warnings, c.Warnings);
        EXPECT_EQ(dialogs->Informations, c.Informations);
    }
    // Enter on the selected row does what a double-click does.
    certificatesOpened.clear();
    // A single click only selects, so the certificate found below can only have been opened by the
    // key.
    QTest::mouseClick(window->tvEvents->viewport(), Qt::LeftButton, {},
                      RowCentre(window->Model().RowOf(id("4"))));
    QTest::keyClick(window->tvEvents, Qt::Key_Return);
    EXPECT_EQ(certificatesOpened, QStringList{dir.filePath("RO-PY-0042-20230227.pdf")});
}

TEST_F(HistoryWindow, RefreshShowsWhatWasRecordedSinceTheWindowOpened) {
    Open();
    // The key is sent to the window as a whole, and a shortcut needs an active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // A copy of a fixture event with a new id and a time after the newest one (2024-03-04), so
    // that it has to appear in row 0.
    TRecordEvent e = FixtureEvents("station-history.json", dir.path())[1];
    e.Id = "0b6f7d52-1c61-4d0e-9a51-0000000000ff";
    e.PcTime = *UtcFromText("2024-06-01T12:00:00.000Z");
    // Written through a separate records object, as another program at the same station would do.
    TLocalRecords(path).Append(e);
    // The window does not follow the file by itself: the new event counts only after the refresh.
    EXPECT_EQ(window->Model().rowCount(), 8);
    QTest::keyClick(window.get(), Qt::Key_F5);
    EXPECT_EQ(Rows().value(0), e.Id);
    EXPECT_EQ(window->Model().rowCount(), 9);
}

TEST_F(HistoryWindow, TheDriftChartShowsTheChosenGain) {
    Open();
    ClickTab(window->tsDrift);
    ASSERT_EQ(window->HistoryPages->currentWidget(), window->tsDrift);
    // The as-found and as-left values have their own points in time, as a calibration can have one
    // without the other. The second found value equals the second left value (-120 at 1x, -6347 at
    // 64x): the aborted calibration found the factors just as the one before had left them.
    const struct {
        Qt::Key Key;
        const char* Gain;
        std::vector<double> FoundOffsets, FoundSpans, LeftOffsets, LeftSpans;
    } gains[] = {
        {Qt::Key_Home,
         "1x",
         {-98, -120, -131},
         {8392410, 8391100, 8393012},
         {-112, -120, -125},
         {8391021, 8391100, 8391080}},
        {Qt::Key_End,
         "64x",
         {-6190, -6347, -6012},
         {8388870, 8387700, 8389950},
         {-6350, -6347, -6355},
         {8387655, 8387700, 8387690}},
    };
    // 2022-03-01T09:15Z (new from the factory: it left factors but found only the
    // factory's), 2023-02-27T13:40Z, 2023-09-12T08:05Z (aborted: found, left
    // nothing) and 2024-03-04T10:30Z, in seconds since 1970.
    const std::vector<double> found = {1677505200, 1694505900, 1709548200};
    const std::vector<double> left = {1646126100, 1677505200, 1709548200};
    // Splits a graph into its times and values, so both can be compared at once and a missing or
    // extra point shows up.
    const auto series = [](QCPGraph* g) {
        std::vector<double> keys, values;
        for (auto i = g->data()->constBegin(); i != g->data()->constEnd(); ++i) {
            keys.push_back(i->key);
            values.push_back(i->value);
        }
        return std::make_pair(keys, values);
    };
    window->cbGain->setFocus();
    for (const auto& g : gains) {
        SCOPED_TRACE(g.Gain);
        // Home and End reach the first and the last gain whatever was chosen before.
        QTest::keyClick(window->cbGain, g.Key);
        EXPECT_EQ(window->cbGain->currentText(), g.Gain);
        TDriftChart* chart = window->DriftChart;
        EXPECT_EQ(series(chart->OffsetAsFound), std::make_pair(found, g.FoundOffsets));
        EXPECT_EQ(series(chart->SpanAsFound), std::make_pair(found, g.FoundSpans));
        EXPECT_EQ(series(chart->OffsetAsLeft), std::make_pair(left, g.LeftOffsets));
        EXPECT_EQ(series(chart->SpanAsLeft), std::make_pair(left, g.LeftSpans));
        // All four are counted although each graph has only three points: the factory one lacks
        // found values and the aborted one lacks left values.
        EXPECT_EQ(window->lblDriftNote->text(), "4 calibrations of PY-0042");
    }
    // Another instrument, calibrated at 1x only.
    window->ShowInstrument("PY-0099");
    QTest::keyClick(window->cbGain, Qt::Key_Home);
    EXPECT_EQ(series(window->DriftChart->SpanAsLeft).second, std::vector<double>{8388500});
    // One step below 1x is 2x, a gain this instrument was never calibrated at. The graph has to be
    // empty instead of keeping the points of 1x, and the note gives the reason.
    QTest::keyClick(window->cbGain, Qt::Key_Down);
    EXPECT_TRUE(window->DriftChart->OffsetAsFound->data()->isEmpty());
    EXPECT_EQ(window->lblDriftNote->text(),
              "1 calibration of PY-0099; none recorded factors at 2x");
    // An instrument without records has to clear the chart of the previous one as well.
    window->ShowInstrument("PY-UNKNOWN");
    EXPECT_EQ(window->lblDriftNote->text(), "No calibration of PY-UNKNOWN is recorded.");
    EXPECT_TRUE(window->DriftChart->SpanAsLeft->data()->isEmpty());
    // The empty serial number means all instruments, whose factors cannot share one chart, so the
    // window asks for a choice.
    window->ShowInstrument("");
    EXPECT_TRUE(window->DriftChart->SpanAsFound->data()->isEmpty());
    EXPECT_EQ(window->lblDriftNote->text(), "Choose an instrument to see how its factors drifted.");
}

TEST_F(HistoryWindow, TheDueListHoldsTheInstrumentsDueWithinTheDaysChosen) {
    Open();
    ClickTab(window->tsDue);
    QTableWidget* list = window->tsDue->twDue;
    // Joins the cells of each row into one line, so that a single comparison covers content, order
    // and number of rows.
    const auto rows = [list] {
        QStringList lines;
        for (int r = 0; r < list->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < list->columnCount(); ++c)
                cells << list->item(r, c)->text();
            lines << cells.join(" | ");
        }
        return lines;
    };
    // Today 2025-02-20. PY-0099 reported 2024-02-20, PY-0042 was calibrated 2024-03-04.
    const QString due99 = "PY-0099 | Mast west | 2024-02-20 | due since 2025-02-20";
    // Twelve months after 2024-03-04 is 2025-03-04, which is 8 + 4 = 12 days after the fixed
    // today. That is why 11 days leave it out below and 12 take it in. PY-0099 falls due on today
    // itself, is already worded as "due since" and is listed even within 0 days.
    const QString due42 = "PY-0042 | Roof east | 2024-03-04 | due on 2025-03-04";
    EXPECT_EQ(rows(), (QStringList{due99, due42})) << "within the first 30 days";
    const struct {
        const char* Typed;
        QStringList Expected;
    } cases[] = {
        {"0", {due99}},
        {"11", {due99}},
        {"12", {due99, due42}},
    };
    QSpinBox* within = window->tsDue->seWithinDays;
    within->setFocus();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Typed);
        // Selects the old number first, so that the typed digits replace it instead of being added
        // to it.
        QTest::keyClick(within, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(within, c.Typed);
        EXPECT_EQ(rows(), c.Expected);
    }

    // A shorter interval from the administrator, read when the list is made again.
    intervalMonths = 6;
    window->Reload();
    EXPECT_EQ(rows(), (QStringList{"PY-0099 | Mast west | 2024-02-20 | due since 2024-08-20",
                                   "PY-0042 | Roof east | 2024-03-04 | due since 2024-09-04"}));
    EXPECT_EQ(window->tsDue->lblInterval->text(),
              "Calibration interval: 6 months (set by the administrator)");

    // A double-click on an instrument shows its history.
    DoubleClick(list->viewport(), list->visualItemRect(list->item(0, 1)).center());
    EXPECT_EQ(window->HistoryPages->currentWidget(), window->tsEvents);
    EXPECT_EQ(window->Serial(), "PY-0099");
    EXPECT_EQ(Rows(), Ids({"b", "a", "6"}));
}

// A row another program wrote, its payload cut off: shown as it is, the rest
// of the history with it.
TEST_F(HistoryWindow, ARowThatDoesNotReadSpoilsOnlyItself) {
    // Writes the row with SQL from outside the program, which puts a payload into the table that
    // is cut off in the middle of a JSON string.
    QProcess python;
    python.start(
        "/usr/bin/python3",
        {PYRALO_TEST_TOOLS "/read_records.py", path, "--try",
         "INSERT INTO events (id, station, user_name, pc_time_utc, instrument_clock, serial, "
         "device_name, kind, payload) VALUES ('0b6f7d52-1c61-4d0e-9a51-0000000000ee', "
         "'bench-7', 'kees', '2024-01-20T10:00:00.000Z', NULL, 'PY-0042', 'Roof east', "
         "'download', '{\"File\": \"/data/PY-0042_2')"});
    ASSERT_TRUE(python.waitForFinished(30000));
    // Stops here if the script did not confirm the insertion, since the tests below would
    // otherwise fail for another reason.
    ASSERT_EQ(python.readAllStandardOutput().trimmed(), "ok");
    Open();
    ASSERT_EQ(window->Model().rowCount(), 9);
    const int row = window->Model().RowOf("0b6f7d52-1c61-4d0e-9a51-0000000000ee");
    // The row's own columns, time included, are still usable, so it takes its place by time among
    // the others.
    ASSERT_EQ(row, 2) << "between the sensor table of 2024-01-15 and the calibration of 2024-03-04";
    const THistoryModel& m = window->Model();
    EXPECT_EQ(m.data(m.index(row, THistoryModel::ctKind)).toString(), "download");
    EXPECT_EQ(m.data(m.index(row, THistoryModel::ctUser)).toString(), "kees");
    EXPECT_EQ(m.data(m.index(row, THistoryModel::ctSummary)).toString(),
              "(this record does not read: The record's payload is not a JSON object.)");
    QTest::mouseClick(window->tvEvents->viewport(), Qt::LeftButton, {}, RowCentre(row));
    EXPECT_TRUE(window->edDetails->toPlainText().startsWith(
        "This record does not read: The record's payload is not a JSON object."));
    // Nothing to open, and nothing breaks on a double-click.
    DoubleClick(window->tvEvents->viewport(), RowCentre(row));
    EXPECT_TRUE(downloadsOpened.isEmpty());
    EXPECT_TRUE(dialogs->Warnings.isEmpty());
    // The rows around it read as ever.
    EXPECT_EQ(m.data(m.index(row + 1, THistoryModel::ctSummary)).toString(),
              "2 sensor rows stored (were 1)");
}

TEST_F(HistoryWindow, RecordsThatCannotBeReadAreSaid) {
    // A folder where the database file should be: SQLite cannot open it, whatever rights the user
    // running the test has.
    const QString folder = dir.filePath("not-a-file.sqlite");
    ASSERT_TRUE(QDir().mkpath(folder));
    Open(folder);
    EXPECT_TRUE(window->lblProblem->isVisible());
    // Only the beginning is compared; the reason after it comes from the failed read.
    EXPECT_TRUE(window->lblProblem->text().startsWith("The station records cannot be read: "))
        << window->lblProblem->text().toStdString();
    EXPECT_EQ(window->Model().rowCount(), 0);
    // The connected instrument is still offered by its serial number.
    EXPECT_EQ(window->Serial(), "PY-0042");
}

// Records that were read once and cannot be read any more: nothing of the
// earlier read is shown as if it still held.
TEST_F(HistoryWindow, RecordsThatGoUnreadableLeaveNothingStaleShown) {
    Open();
    ASSERT_EQ(window->Model().rowCount(), 8);
    const QString moved = path + ".moved";
    ASSERT_TRUE(QFile::rename(path, moved));
    // A folder takes the file's place. With the path merely empty, the window would create new
    // records there, as it does on first showing, and report no problem.
    ASSERT_TRUE(QDir().mkpath(path));
    window->Reload();
    EXPECT_TRUE(window->lblProblem->isVisible());
    EXPECT_EQ(window->Model().rowCount(), 0);
    EXPECT_EQ(window->lblEventCount->text(), "0 of 0 events shown");
    // The folder has to go first, because QFile::rename does not replace something that already
    // exists.
    ASSERT_TRUE(QDir(path).removeRecursively());
    ASSERT_TRUE(QFile::rename(moved, path));
    // A later read that succeeds has to take the message away again and bring all eight events
    // back, without opening a new window.
    window->Reload();
    EXPECT_FALSE(window->lblProblem->isVisible());
    EXPECT_EQ(window->Model().rowCount(), 8);
}
