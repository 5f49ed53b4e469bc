#include "TotalsPanel.h"

#include "ExplorerSeries.h"
#include "ExportLayout.h"
#include "RegistrationExport.h"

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
    group->addButton(rbHour, int(TTotalsPeriod::Hour));
    group->addButton(rbDay, int(TTotalsPeriod::Day));
    group->addButton(rbMonth, int(TTotalsPeriod::Month));
    rbDay->setChecked(true);
    FTotals.Per = TTotalsPeriod::Day;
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
    tvTotals->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Thousands of hours: rows of one height, so nothing measures each of them.
    tvTotals->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    tvTotals->verticalHeader()->setDefaultSectionSize(tvTotals->fontMetrics().height() + 6);

    BarChart = new QCustomPlot(this);
    BarChart->setObjectName(QStringLiteral("BarChart"));
    BarChart->setBackground(Qt::white);
    BarChart->setMinimumHeight(160);
    auto ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
    // Keys are seconds of the instrument's clock, drawn as UTC: no zone shifts them.
    ticker->setDateTimeSpec(Qt::UTC);
    ticker->setDateTimeFormat(QStringLiteral("yyyy-MM-dd"));
    ticker->setTickCount(4);
    BarChart->xAxis->setTicker(ticker);
    BarChart->legend->setVisible(true);
    BarChart->legend->setFont(font());
    BarChart->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignLeft);

    lblTotalsNotes = new QLabel(this);
    lblTotalsNotes->setObjectName(QStringLiteral("lblTotalsNotes"));
    lblTotalsNotes->setWordWrap(true);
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
    Recompute();
}

TTotalsPanel::~TTotalsPanel() = default;

void TTotalsPanel::SetRegistrations(std::vector<const TMeasurementSerie*> Series) {
    FSeries = std::move(Series);
    Recompute();
}

void TTotalsPanel::SetPer(TTotalsPeriod Per) {
    {
        const QSignalBlocker blockHour(rbHour), blockDay(rbDay), blockMonth(rbMonth);
        (Per == TTotalsPeriod::Hour  ? rbHour
         : Per == TTotalsPeriod::Day ? rbDay
                                     : rbMonth)
            ->setChecked(true);
    }
    if (Per == FTotals.Per)
        return;
    FTotals.Per = Per;
    Recompute();
}

std::optional<TTotalsPeriod> TTotalsPanel::ExportedPer() const {
    return cbTotalsInExport->isChecked() ? std::optional(FTotals.Per) : std::nullopt;
}

void TTotalsPanel::SetLocale(const QLocale& Locale) {
    FModel->SetLocale(Locale);
}

void TTotalsPanel::PlaceInTabOrder(QWidget* After, QWidget* Before) {
    QWidget* previous = After;
    for (QWidget* w : std::initializer_list<QWidget*>{rbHour, rbDay, rbMonth, tvTotals,
                                                      cbTotalsInExport, btnExportTotals, Before}) {
        QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

void TTotalsPanel::Recompute() {
    const TTotalsPeriod per = FTotals.Per;
    FModel->SetTotals(nullptr); // the view lets go of the rows before they change
    FTotals = ComputeTotals(FSeries, per);
    FModel->SetTotals(&FTotals);

    QStringList notes = FTotals.Notes;
    if (!FSeries.empty() && FTotals.Columns.empty())
        notes.prepend(noTotalsNote());
    QString shown = notes.mid(0, ShownNotes).join(QLatin1Char('\n'));
    if (notes.size() > ShownNotes)
        shown += QStringLiteral("\n... and %1 more (point here to see them all)")
                     .arg(notes.size() - ShownNotes);
    lblTotalsNotes->setText(shown);
    lblTotalsNotes->setToolTip(notes.size() > ShownNotes ? notes.join(QLatin1Char('\n'))
                                                         : QString());
    lblTotalsNotes->setVisible(!notes.isEmpty());
    btnExportTotals->setEnabled(!FTotals.Columns.empty());
    ShowBars();
}

QColor TTotalsPanel::ColourOf(TSensorType Channel) const {
    for (const TSeriesDef& def : ExplorerSeries()) {
        if (def.Channel != Channel || (def.Statistic != TStatistic::Avg && Channel != stPulse))
            continue;
        const QString button = QString::fromLatin1(def.ColourButton);
        return FContext.SeriesColour ? FContext.SeriesColour(button) : DefaultSeriesColour(button);
    }
    return Qt::gray;
}

void TTotalsPanel::ShowBars() {
    BarChart->clearPlottables();
    // Axes added for a third unit and beyond go with the bars they carried.
    for (QCPAxis* axis : BarChart->axisRect()->axes(QCPAxis::atRight))
        if (axis != BarChart->yAxis2)
            BarChart->axisRect()->removeAxis(axis);
    BarChart->yAxis2->setVisible(false);
    BarChart->yAxis->setLabel(QString());

    // One value axis per unit: the first on the left, the second on the right, further ones beside
    // it.
    QStringList units;
    std::vector<QCPAxis*> axes;
    const double columns = double(std::max<size_t>(1, FTotals.Columns.size()));
    auto* group = new QCPBarsGroup(BarChart);
    group->setSpacingType(QCPBarsGroup::stAbsolute);
    group->setSpacing(0);
    for (size_t c = 0; c < FTotals.Columns.size(); ++c) {
        const TTotalsColumn& column = FTotals.Columns[c];
        qsizetype u = units.indexOf(column.Unit);
        if (u < 0) {
            units << column.Unit;
            u = units.size() - 1;
            QCPAxis* axis = u == 0   ? BarChart->yAxis
                            : u == 1 ? BarChart->yAxis2
                                     : BarChart->axisRect()->addAxis(QCPAxis::atRight);
            axis->setVisible(true);
            axis->setTickLabels(true);
            axis->setLabel(column.Unit);
            axes.push_back(axis);
        }
        auto* bars = new QCPBars(BarChart->xAxis, axes[size_t(u)]);
        bars->setName(ChannelTitle(column.Channel));
        const QColor colour = ColourOf(column.Channel);
        bars->setPen(QPen(colour.darker(130)));
        bars->setBrush(colour);
        bars->setWidthType(QCPBars::wtPlotCoords);
        bars->setBarsGroup(group);
        QVector<double> keys, values;
        double width = 0;
        for (const TTotalsRow& row : FTotals.Rows) {
            width = std::max(width, double(row.End - row.Start));
            if (!row.Cells[c].HasData())
                continue;
            keys << double(row.Start + row.End) / 2;
            values << row.Cells[c].Total;
        }
        bars->setWidth(width * 0.8 / columns);
        bars->setData(keys, values, true);
    }
    bool found = false;
    for (QCPAxis* axis : axes) {
        axis->rescale(true);
        // Bars stand on zero; a little room above the highest.
        const QCPRange r = axis->range();
        axis->setRange(std::min(0.0, r.lower * 1.05), std::max(0.0, r.upper * 1.05));
        found = true;
    }
    if (found && !FTotals.Rows.empty()) {
        const double lo = double(FTotals.Rows.front().Start), hi = double(FTotals.Rows.back().End);
        BarChart->xAxis->setRange(lo, hi);
    }
    BarChart->legend->setVisible(!FTotals.Columns.empty());
    BarChart->replot(QCustomPlot::rpQueuedReplot);
}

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
    request.ConfirmOverwrite = false;
    IExploreDialogs& dialogs = *FContext.Dialogs;
    const std::optional<QString> fileName = dialogs.SaveFileName(request);
    if (!fileName)
        return;
    if (QFileInfo::exists(*fileName) &&
        dialogs.Question(QStringLiteral("%1 already exists.\nReplace it?")
                             .arg(QDir::toNativeSeparators(*fileName))) != TAnswer::Yes)
        return;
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
