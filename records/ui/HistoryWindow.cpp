/*
 * Shows the station records in three tabs: the event timeline, the drift of one instrument's
 * factors and the instruments due for calibration. Reload marks all pages stale, refills the
 * instrument choice and calls LoadShownPage, which reads the records only for the tab in front;
 * the other tabs are read when they are first turned to. The flags FEventsCurrent, FDriftCurrent
 * and FDueCurrent say which pages still match the records and the chosen instrument, so whatever
 * changes either must clear the right flags before calling LoadShownPage. The Load methods fetch
 * data, and the Show methods only redraw what is already held.
 */
#include "HistoryWindow.h"

#include "dmGlobalData.h"
#include "DriftChart.h"
#include "DuePage.h"
#include "ExploreDialogs.h"
#include "HistoryModel.h"
#include "LocalRecords.h"
#include "WindowFitter.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTableView>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace pyralo {

namespace {

constexpr int DesignWidth = 1100;
constexpr int DesignHeight = 640;

// Spaces become underscores, so a kind named "a b" gives the object name "chkKind_a_b".
QString checkBoxName(TEventKind kind) {
    return QStringLiteral("chkKind_") +
           EventKindName(kind).replace(QLatin1Char(' '), QLatin1Char('_'));
}

QString detailsText(const TRecordEvent& e) {
    QString t;
    const auto line = [&t](const char* label, const QString& value) {
        // The longest label, "Instrument clock", has 16 characters, so padding to 18 lines up all
        // values in the fixed-width font of the details box.
        t += QString::fromLatin1(label).leftJustified(18) + QLatin1Char(' ') + value +
             QLatin1Char('\n');
    };
    line("Kind", EventKindName(e.Kind));
    line("Time", QStringLiteral("%1 (%2)").arg(LocalTimeText(e.PcTime), UtcText(e.PcTime)));
    line("Instrument clock", e.InstrumentClock.isEmpty() ? QStringLiteral("not read")
                                                         : InstrumentClockShown(e.InstrumentClock));
    line("Serial number", e.Serial);
    line("Device name", e.DeviceName);
    line("User", e.User);
    line("Station", e.Station);
    line("Event id", e.Id);
    t += QLatin1Char('\n');
    t += QString::fromUtf8(QJsonDocument(e.Payload).toJson(QJsonDocument::Indented));
    return t;
}

} // namespace

// Picks the one file to open for a calibration: the first PDF, else the first XLSX, else the first
// file of any type. The suffix loop is the outer one so that type outranks position: of "a.xlsx"
// and "b.PDF" it returns "b.PDF". Entries without a file name are skipped.
QString CertificateFileOf(const QJsonObject& payload) {
    QStringList files;
    for (const QJsonValue& f : payload.value(QLatin1String("Files")).toArray())
        if (const QString file = f.toObject().value(QLatin1String("File")).toString();
            !file.isEmpty())
            files << file;
    for (const char* suffix : {".pdf", ".xlsx"})
        for (const QString& file : files)
            if (file.endsWith(QLatin1String(suffix), Qt::CaseInsensitive))
                return file;
    // Gives an empty string when the list is empty, which OpenEventFile takes as no certificate
    // kept.
    return files.value(0);
}

QString FileGoneText(const QString& file) {
    return QStringLiteral("%1 is no longer there: it was moved or deleted after it was recorded.")
        .arg(QDir::toNativeSeparators(file));
}

THistoryWindow::THistoryWindow(QString recordsPath, std::shared_ptr<IExploreDialogs> dialogs,
                               THistoryHooks hooks, QWidget* parent)
    : QWidget(parent, Qt::Window), FPath(std::move(recordsPath)), FDialogs(std::move(dialogs)),
      FHooks(std::move(hooks)) {
    // Also the key under which the window's place is recalled below and saved in closeEvent, so it
    // must be set before the recall, and renaming it loses the stored place.
    setObjectName(QStringLiteral("HistoryForm"));
    setWindowTitle(QStringLiteral("History"));
    // Must exist before BuildEventsPage, which gives it to the table and connects to the selection
    // model that results.
    FModel = new THistoryModel(this);

    cbInstrument = new QComboBox(this);
    cbInstrument->setObjectName(QStringLiteral("cbInstrument"));
    cbInstrument->setMinimumContentsLength(28);
    auto* instrumentLabel = new QLabel(QStringLiteral("&Instrument"), this);
    instrumentLabel->setBuddy(cbInstrument);
    btnRefresh = new QPushButton(QStringLiteral("&Refresh"), this);
    btnRefresh->setObjectName(QStringLiteral("btnRefresh"));
    btnRefresh->setToolTip(QStringLiteral("Read the station records again (F5)"));
    auto* refreshKey = new QShortcut(QKeySequence::Refresh, this);
    connect(refreshKey, &QShortcut::activated, btnRefresh, &QPushButton::click);
    lblProblem = new QLabel(this);
    lblProblem->setObjectName(QStringLiteral("lblProblem"));
    lblProblem->setWordWrap(true);
    lblProblem->setStyleSheet(QStringLiteral("QLabel { color: #a01414; }"));
    lblProblem->setVisible(false);

    HistoryPages = new QTabWidget(this);
    HistoryPages->setObjectName(QStringLiteral("HistoryPages"));
    tsEvents = BuildEventsPage();
    tsDrift = BuildDriftPage();
    tsDue = new TDuePage(this);
    HistoryPages->addTab(tsEvents, QStringLiteral("EVENTS"));
    HistoryPages->addTab(tsDrift, QStringLiteral("DRIFT"));
    HistoryPages->addTab(tsDue, QStringLiteral("DUE"));

    auto* top = new QHBoxLayout;
    top->addWidget(instrumentLabel);
    top->addWidget(cbInstrument);
    top->addWidget(btnRefresh);
    top->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(lblProblem);
    layout->addWidget(HistoryPages, 1);

    // These connections come after the tabs are added, because adding the first tab already emits
    // currentChanged. Nothing is read while the window is being built; the first read comes from
    // showEvent.
    connect(btnRefresh, &QPushButton::clicked, this, [this] { Reload(); });
    // The signal activated comes only from the user's choice, not from code, so
    // FillInstrumentChoice can rebuild the list without starting a load. FDueCurrent is left alone
    // because the due page covers all instruments whatever is chosen here.
    connect(cbInstrument, &QComboBox::activated, this, [this] {
        FEventsCurrent = FDriftCurrent = false;
        LoadShownPage();
    });
    connect(HistoryPages, &QTabWidget::currentChanged, this, [this] { LoadShownPage(); });
    connect(tsDue, &TDuePage::instrumentChosen, this, [this](const QString& serial) {
        // The due page is still in front and current, so this call only sets the choice and marks
        // the events stale; turning to the events tab on the next line then loads them, once.
        ShowInstrument(serial);
        HistoryPages->setCurrentWidget(tsEvents);
    });

    resize(DesignWidth, DesignHeight);
    TGlobalData::TWindowState stored;
    if (FHooks.GlobalData) {
        try {
            stored = FHooks.GlobalData->RecallWindowState(objectName());
        } catch (const std::exception& e) {
            // Failing to recall the place is reported but does not stop the window: stored keeps
            // its default state and the start is worked out from that.
            FDialogs->ErrorReport(QString::fromStdString(e.what()));
        }
    }
    TWindowStart start = StoredWindowStart(stored, QSize(DesignWidth, DesignHeight));
    start.Near = parent;
    FFitter = new TWindowFitter(*this, std::move(start));
}

THistoryWindow::~THistoryWindow() = default;

QWidget* THistoryWindow::BuildEventsPage() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("tsEvents"));
    auto* kinds = new QGroupBox(QStringLiteral("Show"), page);
    auto* kindsLayout = new QVBoxLayout(kinds);
    for (int i = 0; i < static_cast<int>(chkKinds.size()); ++i) {
        // Box i stands for kind i of AllEventKinds(), so that list must have at least as many
        // kinds as chkKinds has places.
        const TEventKind kind = AllEventKinds()[i];
        auto* box = new QCheckBox(EventKindName(kind), kinds);
        box->setObjectName(checkBoxName(kind));
        // Checked before the connection is made: the handler uses the count label, the table and
        // the details box, which do not exist yet. The model starts with all kinds shown, so the
        // two agree without a signal.
        box->setChecked(true);
        connect(box, &QCheckBox::toggled, this, [this, kind](bool on) {
            // The model keeps the current event if it is still shown. If its kind was just hidden,
            // the table may have no current row or another one, so the details are brought into
            // line as well.
            FModel->SetKindShown(kind, on);
            ShowEventCount();
            ShowDetails();
        });
        kindsLayout->addWidget(box);
        chkKinds[i] = box;
    }
    kindsLayout->addStretch(1);
    lblEventCount = new QLabel(page);
    lblEventCount->setObjectName(QStringLiteral("lblEventCount"));
    lblEventCount->setWordWrap(true);
    kindsLayout->addWidget(lblEventCount);

    tvEvents = new QTableView(page);
    tvEvents->setObjectName(QStringLiteral("tvEvents"));
    tvEvents->setModel(FModel);
    tvEvents->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvEvents->setSelectionMode(QAbstractItemView::SingleSelection);
    tvEvents->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvEvents->setWordWrap(false);
    tvEvents->setAlternatingRowColors(true);
    tvEvents->verticalHeader()->setVisible(false);
    // Fixed row heights and column widths from the font: nothing is measured
    // over all rows, which ten thousand events would make slow.
    const QFontMetrics metrics = tvEvents->fontMetrics();
    tvEvents->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    tvEvents->verticalHeader()->setDefaultSectionSize(metrics.height() + 6);
    QHeaderView* header = tvEvents->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    // Set before setSortingEnabled, which sorts at once by whatever the indicator says; without
    // this the table would not be sure to open with the newest event first.
    header->setSortIndicator(THistoryModel::ctTime, Qt::DescendingOrder);
    header->setSortIndicatorShown(true);
    // The width of a sample text in the table's font plus 24 pixels of room, so the columns follow
    // the font size and not the data.
    const auto width = [&](const char* sample) {
        return metrics.horizontalAdvance(QLatin1String(sample)) + 24;
    };
    tvEvents->setColumnWidth(THistoryModel::ctTime, width("2024-10-27 02:30:00 CEST"));
    tvEvents->setColumnWidth(THistoryModel::ctInstrumentClock, width("2024-10-27 02:30:00"));
    tvEvents->setColumnWidth(THistoryModel::ctKind, width("factory settings stored"));
    tvEvents->setColumnWidth(THistoryModel::ctSerial, width("PY-00000000"));
    tvEvents->setColumnWidth(THistoryModel::ctUser, width("technician"));
    tvEvents->setColumnWidth(THistoryModel::ctStation, width("bench-station"));
    tvEvents->setSortingEnabled(true);
    tvEvents->setToolTip(
        QStringLiteral("Double-click a download to open it in the data explorer, a calibration to "
                       "open its certificate"));
    // Has to come after setModel, which gives the view a new selection model; a connection to an
    // earlier one would miss the changes.
    connect(tvEvents->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { ShowDetails(); });
    connect(tvEvents, &QAbstractItemView::activated, this,
            [this](const QModelIndex& index) { OpenEventFile(index.row()); });

    edDetails = new QPlainTextEdit(page);
    edDetails->setObjectName(QStringLiteral("edDetails"));
    edDetails->setReadOnly(true);
    edDetails->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    edDetails->setPlaceholderText(QStringLiteral("Select an event to see all it recorded."));

    auto* split = new QSplitter(Qt::Vertical, page);
    split->addWidget(tvEvents);
    split->addWidget(edDetails);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    auto* layout = new QHBoxLayout(page);
    layout->addWidget(kinds);
    layout->addWidget(split, 1);
    return page;
}

QWidget* THistoryWindow::BuildDriftPage() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("tsDrift"));
    cbGain = new QComboBox(page);
    cbGain->setObjectName(QStringLiteral("cbGain"));
    // Gives 1, 2, 4, 8, 16, 32 and 64. The number is stored as the item's data, and ShowGain
    // compares that with TGainDrift::Gain, not the text.
    for (int g = 1; g <= 64; g *= 2)
        cbGain->addItem(QStringLiteral("%1x").arg(g), g);
    auto* gainLabel = new QLabel(QStringLiteral("&Gain"), page);
    gainLabel->setBuddy(cbGain);
    lblDriftNote = new QLabel(page);
    lblDriftNote->setObjectName(QStringLiteral("lblDriftNote"));
    DriftChart = new TDriftChart(page);
    // Connected last, since adding the first gain changes the current index and ShowGain needs the
    // note label and the chart to exist.
    connect(cbGain, &QComboBox::currentIndexChanged, this, [this] { ShowGain(); });

    auto* top = new QHBoxLayout;
    top->addWidget(gainLabel);
    top->addWidget(cbGain);
    top->addSpacing(16);
    top->addWidget(lblDriftNote, 1);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(top);
    layout->addWidget(DriftChart, 1);
    return page;
}

void THistoryWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Shown by the program (not brought back from an icon): read what is new.
    if (!event->spontaneous())
        Reload();
}

// Saves the normal geometry and the maximized state separately, so a window closed maximized keeps
// the size it returns to. A failed save is reported, but the window closes all the same.
void THistoryWindow::closeEvent(QCloseEvent* event) {
    if (FHooks.GlobalData) {
        try {
            FHooks.GlobalData->SaveWindowState(objectName(), FFitter->NormalGeometry(),
                                               isMaximized());
        } catch (const std::exception& e) {
            FDialogs->ErrorReport(QString::fromStdString(e.what()));
        }
    }
    event->accept();
}

void THistoryWindow::SetProblem(const QString& problem) {
    FProblem = problem;
    lblProblem->setText(problem);
    lblProblem->setVisible(!problem.isEmpty());
}

// Reads everything anew: on showing the window, on the button and on F5. The instrument choice
// must be settled before LoadShownPage, because the events and drift pages ask Serial() what to
// load.
void THistoryWindow::Reload() {
    FEventsCurrent = FDriftCurrent = FDueCurrent = false;
    const QString connected = FHooks.ConnectedSerial ? FHooks.ConnectedSerial() : QString();
    try {
        const TLocalRecords records(FPath);
        FInstruments = records.KnownInstruments();
        // An old problem is taken down only once the records have been read.
        SetProblem({});
    } catch (const ERecordsError& e) {
        FInstruments.clear();
        SetProblem(QStringLiteral("The station records cannot be read: ") + e.Message());
    }
    // The instrument connected now comes first; else the one chosen before.
    FillInstrumentChoice(connected.isEmpty() ? Serial() : connected);
    LoadShownPage();
}

// Uses the instruments of the last Reload; a serial number not among them still gets an entry of
// its own. The due page stays current because it does not depend on the choice.
void THistoryWindow::ShowInstrument(const QString& serial) {
    FillInstrumentChoice(serial);
    FEventsCurrent = FDriftCurrent = false;
    LoadShownPage();
}

// Empty stands for "All instruments", whose item carries an empty string as its data.
QString THistoryWindow::Serial() const {
    return cbInstrument->currentData().toString();
}

void THistoryWindow::FillInstrumentChoice(const QString& wanted) {
    cbInstrument->clear();
    cbInstrument->addItem(QStringLiteral("All instruments"), QString());
    // An empty wish means "All instruments", which is already in the list, so no extra entry is
    // added for it.
    bool listed = wanted.isEmpty();
    for (const TKnownInstrument& i : FInstruments) {
        cbInstrument->addItem(i.DeviceName.isEmpty()
                                  ? i.Serial
                                  : QStringLiteral("%1 \u2014 %2").arg(i.Serial, i.DeviceName),
                              i.Serial);
        listed = listed || i.Serial == wanted;
    }
    // Connected, but not in the records (they could not be written): still its own.
    if (!listed)
        cbInstrument->addItem(wanted, wanted);
    // If findData finds nothing it returns -1, which would leave the box blank; the first entry is
    // chosen instead.
    cbInstrument->setCurrentIndex(std::max(0, cbInstrument->findData(wanted)));
}

// Loads the page in front unless its flag says it is current. Each Load method sets its flag only
// after its read has succeeded, so a page whose read failed is tried again the next time it is
// turned to.
void THistoryWindow::LoadShownPage() {
    QWidget* shown = HistoryPages->currentWidget();
    if ((shown == tsEvents && FEventsCurrent) || (shown == tsDrift && FDriftCurrent) ||
        (shown == tsDue && FDueCurrent))
        return;
    try {
        const TLocalRecords records(FPath);
        if (shown == tsEvents)
            LoadEvents(records);
        else if (shown == tsDrift)
            LoadDrift(records);
        else
            LoadDue(records);
    } catch (const ERecordsError& e) {
        SetProblem(QStringLiteral("The station records cannot be read: ") + e.Message());
        // Nothing shown from an earlier read as if it were still so.
        FModel->SetRows({});
        FDrift.clear();
        FCalibrationCount = 0;
        ShowGain();
        tsDue->SetInstruments({}, DefaultCalibrationIntervalMonths, FHooks.Today());
        ShowEventCount();
        ShowDetails();
    }
}

void THistoryWindow::LoadEvents(const TLocalRecords& records) {
    // The selected event stays selected when it is still there.
    const TEventRow* selected = FModel->RowAt(tvEvents->currentIndex().row());
    // The id is copied before SetRows, because selected points into the rows that SetRows
    // replaces.
    const QString selectedId = selected ? selected->Id : QString();
    const QString serial = Serial();
    FModel->SetRows(records.HistoryRows({serial, {}, 0}));
    FEventsCurrent = true;
    // Each row's serial number says the same when all are one instrument's.
    tvEvents->setColumnHidden(THistoryModel::ctSerial, !serial.isEmpty());
    if (const int row = FModel->RowOf(selectedId); row >= 0)
        tvEvents->setCurrentIndex(FModel->index(row, 0));
    // Both are called even when no row was selected again: the reset drops the current row without
    // currentRowChanged, and the details would otherwise keep showing the old event.
    ShowEventCount();
    ShowDetails();
}

// Drift is worked out for a single instrument. With "All instruments" chosen the list is empty, so
// the count is 0 and ShowGain asks for a choice. The count and FDrift must both be set before
// ShowGain reads them.
void THistoryWindow::LoadDrift(const TLocalRecords& records) {
    const QString serial = Serial();
    const std::vector<TRecordEvent> calibrations =
        serial.isEmpty() ? std::vector<TRecordEvent>{} : records.CalibrationEvents(serial);
    FCalibrationCount = static_cast<int>(calibrations.size());
    FDrift = CalibrationDrift(calibrations);
    FDriftCurrent = true;
    ShowGain();
}

void THistoryWindow::LoadDue(const TLocalRecords& records) {
    const int interval = FHooks.CalibrationIntervalMonths ? FHooks.CalibrationIntervalMonths()
                                                          : DefaultCalibrationIntervalMonths;
    // Today has to be set in the hooks, since it is called without a test; the interval hook may
    // be left out, and the default interval then applies.
    tsDue->SetInstruments(records.LastCalibrations(), interval, FHooks.Today());
    FDueCurrent = true;
}

// Redraws note and chart from FDrift without reading the records, so a change of gain is cheap. If
// the gain has no entry, the chart gets an empty TGainDrift, which clears the curves of the gain
// shown before.
void THistoryWindow::ShowGain() {
    const int gain = cbGain->currentData().toInt();
    const TGainDrift* drift = nullptr;
    for (const TGainDrift& d : FDrift)
        if (d.Gain == gain)
            drift = &d;
    // Tested before the count, which is 0 in this case too and would give a note about an
    // instrument with no name.
    if (Serial().isEmpty()) {
        lblDriftNote->setText(
            QStringLiteral("Choose an instrument to see how its factors drifted."));
    } else if (FCalibrationCount == 0) {
        lblDriftNote->setText(QStringLiteral("No calibration of %1 is recorded.").arg(Serial()));
    } else {
        // Three calibrations of PY-00000001 without factors at gain 8 give "3 calibrations of
        // PY-00000001; none recorded factors at 8x".
        QString note =
            FCalibrationCount == 1
                ? QStringLiteral("1 calibration of %1").arg(Serial())
                : QStringLiteral("%1 calibrations of %2").arg(FCalibrationCount).arg(Serial());
        if (!drift || (drift->AsFound.empty() && drift->AsLeft.empty()))
            note += QStringLiteral("; none recorded factors at %1x").arg(gain);
        lblDriftNote->setText(note);
    }
    DriftChart->SetDrift(drift ? *drift : TGainDrift{});
}

void THistoryWindow::ShowEventCount() {
    lblEventCount->setText(
        QStringLiteral("%1 of %2 events shown").arg(FModel->rowCount()).arg(FModel->EventCount()));
}

void THistoryWindow::ShowDetails() {
    // The row is -1 when nothing is selected; EventAt and RowAt both answer that with nullptr, so
    // the last branch empties the box.
    const int row = tvEvents->currentIndex().row();
    if (const TRecordEvent* e = FModel->EventAt(row))
        edDetails->setPlainText(detailsText(*e));
    else if (const TEventRow* r = FModel->RowAt(row))
        // Damaged or written by a newer program: what is there, as it is stored.
        edDetails->setPlainText(
            QStringLiteral("This record does not read: %1\n\n%2 %3 %4 %5\n%6")
                .arg(FModel->DecodeProblem(row), r->PcTime, r->Kind, r->Serial, r->Id, r->Payload));
    else
        edDetails->clear();
}

// Opens the file behind a download or a calibration. Events of other kinds leave the name empty
// and do nothing, as does a download that recorded no file; a calibration without a certificate
// says so instead.
void THistoryWindow::OpenEventFile(int row) {
    const TRecordEvent* e = FModel->EventAt(row);
    if (!e)
        return;
    QString file;
    if (e->Kind == TEventKind::Download) {
        file = e->Payload.value(QLatin1String("File")).toString();
    } else if (e->Kind == TEventKind::Calibration) {
        file = CertificateFileOf(e->Payload);
        if (file.isEmpty()) {
            FDialogs->Information(QStringLiteral("This calibration kept no certificate file."));
            return;
        }
    }
    if (file.isEmpty())
        return;
    // The records keep only the path, so the file may have gone since; a folder of that name does
    // not count either.
    if (!QFileInfo(file).isFile()) {
        FDialogs->Warning(FileGoneText(file));
        return;
    }
    if (e->Kind == TEventKind::Download) {
        if (FHooks.OpenDownload)
            FHooks.OpenDownload(file);
    } else if (FHooks.OpenCertificate) {
        FHooks.OpenCertificate(file);
    } else {
        // With no hook for certificates, the desktop's own program for the file type opens it.
        // Downloads have no such fallback: without OpenDownload nothing happens.
        QDesktopServices::openUrl(QUrl::fromLocalFile(file));
    }
}

} // namespace pyralo
