/*
 * Totals a set of registrations per hour, day or month and presents the one result, FTotals, as a
 * table, a bar chart and notes, with an export of its own. SetRegistrations and SetPer change what
 * is totalled; both lead to Recompute, at once while the panel is shown, otherwise when SetShown
 * next shows it, with FStale remembering that the work is due. The table model is handed a pointer
 * to FTotals, so that pointer is withdrawn before FTotals is replaced or destroyed. The panel's
 * surroundings (dialogs, folder, colours) come in through FContext, whose members may be unset.
 */
#include "TotalsPanel.h"

#include "ExplorerSeries.h"
#include "ExportLayout.h"
#include "RegistrationExport.h"
#include "TotalsBars.h"

#include <qcustomplot.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

namespace pyralo {

namespace {

// Shown in the window; the rest where the pointer rests on the notes.
constexpr int ShownNotes = 3;

QString noTotalsNote() {
    return QStringLiteral(
        "No channel plotted has an integral unit and a time base: there is nothing to total.");
}

} // namespace

TTotalsPanel::TTotalsPanel(TTotalsPanelContext Context, QWidget* parent)
    : QWidget(parent), FContext(std::move(Context)) {
    setObjectName(QStringLiteral("TotalsPanel"));
    rbHour = new QRadioButton(QStringLiteral("&hour"), this);
    rbDay = new QRadioButton(QStringLiteral("&day"), this);
    rbMonth = new QRadioButton(QStringLiteral("m&onth"), this);
    rbHour->setObjectName(QStringLiteral("rbHour"));
    rbDay->setObjectName(QStringLiteral("rbDay"));
    rbMonth->setObjectName(QStringLiteral("rbMonth"));
    auto* group = new QButtonGroup(this);
    // The ids are the enum values themselves, so the toggle handler below can cast an id straight
    // back to a period.
    group->addButton(rbHour, int(TTotalsPeriod::Hour));
    group->addButton(rbDay, int(TTotalsPeriod::Day));
    group->addButton(rbMonth, int(TTotalsPeriod::Month));
    rbDay->setChecked(true);
    FTotals.Per = TTotalsPeriod::Day;
    // Connected only after the first choice is made: SetPer can reach Recompute, which needs the
    // model, table and chart created further down. Choosing another button toggles two of them,
    // and the one going off is ignored.
    connect(group, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            SetPer(static_cast<TTotalsPeriod>(id));
    });

    FModel = new TTotalsTableModel(this);
    FModel->SetTotals(&FTotals);
    tvTotals = new QTableView(this);
    tvTotals->setObjectName(QStringLiteral("tvTotals"));
    tvTotals->setModel(FModel);
    tvTotals->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvTotals->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvTotals->verticalHeader()->hide();
    // Widths are measured once per change from the widest texts (FitColumns):
    // sizing to contents would lay out every one of thousands of rows.
    tvTotals->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // Thousands of hours: rows of one height, so nothing measures each of them.
    tvTotals->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Follows the font: one line of text and six pixels of air.
    tvTotals->verticalHeader()->setDefaultSectionSize(tvTotals->fontMetrics().height() + 6);

    BarChart = new QCustomPlot(this);
    BarChart->setObjectName(QStringLiteral("BarChart"));
    BarChart->setBackground(Qt::white);
    BarChart->setMinimumHeight(160);
    // The legend in a row of its own above the bars, so it hides none of them.
    BarChart->plotLayout()->insertRow(0);
    // Adding the legend here takes it out of the axis rect's inset layout, where it would lie over
    // the bars. The axis rect itself has moved to row 1.
    BarChart->plotLayout()->addElement(0, 0, BarChart->legend);
    // Almost no stretch, so spare height goes to the bars and the legend's row stays near the
    // height its names need. The factor has to be positive; zero would be refused.
    BarChart->plotLayout()->setRowStretchFactor(0, 0.001);
    // Names run from left to right and wrap to a new row, which makes the legend's wrap value a
    // number of columns. FitLegendColumns relies on that meaning.
    BarChart->legend->setFillOrder(QCPLegend::foColumnsFirst);
    // As many columns as the names fit in whole at the chart's width (FitLegendColumns).
    BarChart->legend->setWrap(4);
    BarChart->legend->setBorderPen(Qt::NoPen);
    BarChart->legend->setFont(font());
    BarChart->legend->setVisible(true);
    // The sizes are known only after a layout, so the fitting happens here. A change asks for a
    // replot, which lays out again and returns here; this ends once neither fit changes anything.
    // The replot is queued because this runs in the middle of one.
    connect(BarChart, &QCustomPlot::afterLayout, this, [this] {
        // Both, not the first that changed: the legend's rows take the bars' height.
        const bool legend = FitLegendColumns(*BarChart);
        if (FitValueTicks(*BarChart) || legend)
            BarChart->replot(QCustomPlot::rpQueuedReplot);
    });

    lblTotalsNotes = new QLabel(this);
    lblTotalsNotes->setObjectName(QStringLiteral("lblTotalsNotes"));
    lblTotalsNotes->setWordWrap(true);
    // Notes appear letter for letter; a "<" in one is not taken for markup.
    lblTotalsNotes->setTextFormat(Qt::PlainText);
    lblTotalsNotes->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblTotalsNotes->hide();

    cbTotalsInExport = new QCheckBox(QStringLiteral("Add to E&xport..."), this);
    cbTotalsInExport->setObjectName(QStringLiteral("cbTotalsInExport"));
    cbTotalsInExport->setToolTip(QStringLiteral(
        "Export... writes these totals after the registrations: a block at the end of a CSV "
        "file, worksheets of their own in a workbook"));
    btnExportTotals = new QPushButton(QStringLiteral("Export &totals..."), this);
    btnExportTotals->setObjectName(QStringLiteral("btnExportTotals"));
    // In a dialog, Enter pressed in another field must not start an export.
    btnExportTotals->setAutoDefault(false);
    btnExportTotals->setToolTip(QStringLiteral("Write these totals alone to CSV, .xlsx or .xls"));
    connect(btnExportTotals, &QPushButton::clicked, this, [this] { btnExportTotalsClick(); });

    auto* choice = new QHBoxLayout;
    choice->addWidget(new QLabel(QStringLiteral("Totals per"), this));
    choice->addWidget(rbHour);
    choice->addWidget(rbDay);
    choice->addWidget(rbMonth);
    choice->addStretch(1);
    // One above the other: the panel stays narrow enough for a small window.
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(cbTotalsInExport);
    buttons->addWidget(btnExportTotals, 0, Qt::AlignRight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(choice);
    layout->addWidget(tvTotals, 3);
    layout->addWidget(BarChart, 2);
    layout->addWidget(lblTotalsNotes);
    layout->addLayout(buttons);
    // Last, because it touches the table, chart, notes and export button, and FitWidth reads the
    // layout. With no series yet it brings them all into their starting state.
    Recompute();
}

// The view outlives these members while QWidget's destructor closes the window:
// it must find no rows to ask for by then.
TTotalsPanel::~TTotalsPanel() {
    FModel->SetTotals(nullptr);
}

// Keeps the pointers, not the series: they must stay valid until the next call here, since a
// change of period or a later showing reads them again.
void TTotalsPanel::SetRegistrations(std::vector<const TMeasurementSerie*> Series) {
    FSeries = std::move(Series);
    if (FShown)
        Recompute();
    else
        FStale = true;
}

// Showing recomputes only when something changed while the panel was hidden; hiding and showing
// again otherwise costs nothing.
void TTotalsPanel::SetShown(bool Shown) {
    FShown = Shown;
    setVisible(Shown);
    if (Shown && FStale)
        Recompute();
}

// Serves both the radio buttons and callers in code, so it sets the button as well as the period.
void TTotalsPanel::SetPer(TTotalsPeriod Per) {
    {
        const QSignalBlocker blockHour(rbHour), blockDay(rbDay), blockMonth(rbMonth);
        (Per == TTotalsPeriod::Hour  ? rbHour
         : Per == TTotalsPeriod::Day ? rbDay
                                     : rbMonth)
            ->setChecked(true);
    }
    // The period already in force needs no new totals. This also ends a call whose work the toggle
    // handler has done on the way.
    if (Per == FTotals.Per)
        return;
    // While the panel is hidden only the period changes: the rows in FTotals still belong to the
    // former one until Recompute runs.
    FTotals.Per = Per;
    if (FShown)
        Recompute();
    else
        FStale = true;
}

std::optional<TTotalsPeriod> TTotalsPanel::ExportedPer() const {
    // Hidden, the panel asks for nothing: an export must not carry a sheet the
    // user cannot see he asked for. The tick is kept for when it shows again.
    return FShown && cbTotalsInExport->isChecked() ? std::optional(FTotals.Per) : std::nullopt;
}

void TTotalsPanel::SetLocale(const QLocale& Locale) {
    FModel->SetLocale(Locale);
}

// Links the controls into one chain, After, rbHour and so on to btnExportTotals, then Before, so
// the keys pass through the panel in the order it is read.
void TTotalsPanel::PlaceInTabOrder(QWidget* After, QWidget* Before) {
    QWidget* previous = After;
    for (QWidget* w : std::initializer_list<QWidget*>{rbHour, rbDay, rbMonth, tvTotals,
                                                      cbTotalsInExport, btnExportTotals, Before}) {
        QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

// Rebuilds everything derived from FSeries and the period. The order counts: the model gets the
// new rows before FitColumns asks it for texts, and FitWidth adds up the column widths FitColumns
// has just set.
void TTotalsPanel::Recompute() {
    FStale = false;
    ++FRecomputed;
    const TTotalsPeriod per = FTotals.Per;
    FModel->SetTotals(nullptr); // the view lets go of the rows before they change
    FTotals = ComputeTotals(FSeries, per);
    FModel->SetTotals(&FTotals);

    QStringList notes = FTotals.Notes;
    // Put first, so it is among the notes shown however many others there are. Without any
    // registrations the empty table needs no explanation.
    if (!FSeries.empty() && FTotals.Columns.empty())
        notes.prepend(noTotalsNote());
    // With five notes, the first three are shown, then "... and 2 more", and the tooltip lists all
    // five. With three or fewer the tooltip is cleared, so none is left from an earlier result.
    QString shown = notes.mid(0, ShownNotes).join(QLatin1Char('\n'));
    if (notes.size() > ShownNotes)
        shown += QStringLiteral("\n... and %1 more (point here to see them all)")
                     .arg(notes.size() - ShownNotes);
    lblTotalsNotes->setText(shown);
    lblTotalsNotes->setToolTip(notes.size() > ShownNotes ? notes.join(QLatin1Char('\n'))
                                                         : QString());
    lblTotalsNotes->setVisible(!notes.isEmpty());
    btnExportTotals->setEnabled(!FTotals.Columns.empty());
    FitColumns();
    FitWidth();
    ShowBars();
}

// Sets each column to its widest heading line or cell text plus two average characters. Only the
// first period's label and one row per number column are spelled out.
void TTotalsPanel::FitColumns() {
    const QFontMetrics cells(tvTotals->font()), headings(tvTotals->horizontalHeader()->font());
    const int padding = 2 * cells.averageCharWidth();
    auto widest = [&](const QFontMetrics& m, const QStringList& texts) {
        int w = 0;
        for (const QString& t : texts)
            w = std::max(w, m.horizontalAdvance(t));
        return w;
    };
    // The longest text of a column is that of its largest number (a minus sign counts
    // as a digit more); thousands of rows are not all spelled to find it.
    for (int col = 0; col < FModel->columnCount(); ++col) {
        const QString heading = FModel->headerData(col, Qt::Horizontal).toString();
        QStringList texts;
        if (col == 0) {
            if (!FTotals.Rows.empty())
                texts << TotalsPeriodLabel(FTotals.Per, FTotals.Rows.front().Start);
        } else {
            // After the period in column 0 come pairs, a total and its share: columns 1 and 2
            // belong to channel column 0, columns 3 and 4 to 1. For col 4, (4 - 1) / 2 is 1 and
            // the remainder 1 means share.
            const size_t column = size_t(col - 1) / 2;
            const bool share = (col - 1) % 2 == 1;
            const TTotalsRow* longest = nullptr;
            // Below zero, so a column whose totals are all 0 still finds a row to measure. Without
            // rows longest stays null and the heading alone sets the width.
            double most = -1;
            for (const TTotalsRow& row : FTotals.Rows) {
                const double v = share ? row.Share(column)
                                       : std::abs(row.Cells[column].Total) * 10 +
                                             (row.Cells[column].Total < 0 ? 1 : 0);
                if (v > most) {
                    most = v;
                    longest = &row;
                }
            }
            if (longest)
                texts << (share ? FModel->ShareText(*longest, column)
                                : FModel->TotalText(*longest, column));
        }
        const int width =
            std::max(widest(headings, heading.split(QLatin1Char('\n'))), widest(cells, texts));
        tvTotals->setColumnWidth(col, width + padding);
    }
}

// The colour of the channel's average series in the plot, so bars and curve match. For stPulse the
// first series listed counts, whatever its statistic. A channel with no such series is drawn gray.
QColor TTotalsPanel::ColourOf(TSensorType Channel) const {
    for (const TSeriesDef& def : ExplorerSeries()) {
        if (def.Channel != Channel || (def.Statistic != TStatistic::Avg && Channel != stPulse))
            continue;
        const QString button = QString::fromLatin1(def.ColourButton);
        // Colours chosen by the user of the panel come first; without that callback the defaults
        // apply.
        return FContext.SeriesColour ? FContext.SeriesColour(button) : DefaultSeriesColour(button);
    }
    return Qt::gray;
}

void TTotalsPanel::ShowBars() {
    ShowTotalsBars(*BarChart, FTotals, [this](TSensorType channel) { return ColourOf(channel); });
}

void TTotalsPanel::FitWidth() {
    // No wider than its table: the plot beside it takes the rest.
    int width = 2 * tvTotals->frameWidth() + tvTotals->verticalScrollBar()->sizeHint().width() +
                layout()->contentsMargins().left() + layout()->contentsMargins().right();
    for (int col = 0; col < FModel->columnCount(); ++col)
        width += tvTotals->columnWidth(col);
    // The limit never falls below what the controls need plus 80 pixels, even when the table has
    // few or narrow columns.
    setMaximumWidth(std::max(width, minimumSizeHint().width() + 80));
}
// Asks for a file name, then writes FTotals as last computed; nothing is totalled again. It
// returns quietly without columns or dialogs, or when the user cancels.
void TTotalsPanel::btnExportTotalsClick() {
    if (FTotals.Columns.empty() || !FContext.Dialogs)
        return;
    TFileRequest request;
    request.Title = QStringLiteral("Export the totals");
    if (FContext.Folder)
        request.Folder = FContext.Folder();
    request.FileName = QDir(request.Folder)
                           .filePath(QStringLiteral("totals-") + TotalsPeriodName(FTotals.Per) +
                                     QStringLiteral(".csv"));
    request.Filter = QStringLiteral(
        "CSV files (*.csv);;Excel workbook (*.xlsx);;Excel files (*.xls);;All files (*)");
    request.SelectedFilter = QStringLiteral("CSV files (*.csv)");
    request.DefaultSuffix = QStringLiteral("csv");
    // The file dialog is told not to ask about replacing, as the question follows below; otherwise
    // the user would answer twice.
    request.ConfirmOverwrite = false;
    IExploreDialogs& dialogs = *FContext.Dialogs;
    const std::optional<QString> fileName = dialogs.SaveFileName(request);
    if (!fileName)
        return;
    // Any answer but Yes gives up the export and leaves the existing file alone.
    if (QFileInfo::exists(*fileName) &&
        dialogs.Question(QStringLiteral("%1 already exists.\nReplace it?")
                             .arg(QDir::toNativeSeparators(*fileName))) != TAnswer::Yes)
        return;
    // A failed export is reported with the exception's own text and returns, so the success
    // message below appears only after ExportTotals has come back normally.
    try {
        ExportTotals(FTotals, *fileName);
    } catch (const std::exception& e) {
        dialogs.ErrorReport(QString::fromStdString(e.what()));
        return;
    }
    dialogs.Information(QStringLiteral("The totals %1 were exported to %2.")
                            .arg(TotalsPerText(FTotals.Per), QDir::toNativeSeparators(*fileName)));
}

} // namespace pyralo
