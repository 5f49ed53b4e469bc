#include "frmExplore.h"

#include "CursorPanel.h"
#include "dmGlobalData.h"
#include "ExplorerChart.h"
#include "ExplorerGraph.h"
#include "FittingTimeTicker.h"
#include "PlotSheet.h"
#include "TotalsPanel.h"
#include "WindowFitter.h"

#include <qcustomplot.h>

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStyle>
#include <QtConcurrent/QtConcurrentRun>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace pyralo {

namespace {

constexpr int DesignWidth = 1426;
constexpr int DesignHeight = 815;
// 1899-12-30 to 1970-01-01 in days.
constexpr double UnixEpochDays = 25569.0;

QString legendText(const TSeriesDef& def) { return QString::fromLatin1(def.LegendText); }

} // namespace

double PlotKey(TDateTime Value) { return (Value - UnixEpochDays) * 86400.0; }
TDateTime PlotKeyToDateTime(double Key) { return Key / 86400.0 + UnixEpochDays; }

TExploreForm::TExploreForm(TExploreContext Context, QWidget* parent)
    : QDialog(parent, Qt::Window), FContext(std::move(Context)) {
    // Dialogs shared with the main window open over this explorer when it asks.
    if (FContext.Dialogs)
        FContext.Dialogs = std::make_shared<TOwnedExploreDialogs>(FContext.Dialogs, this);
    else
        FContext.Dialogs = std::make_shared<TWidgetExploreDialogs>(this);
    setAttribute(Qt::WA_DeleteOnClose);
    BuildWindow();
    FormCreate();
}

TExploreForm::~TExploreForm() { WaitForExport(); }

void TExploreForm::WaitForExport() {
    if (FExport.isValid())
        FExport.waitForFinished();
}

void TExploreForm::BuildWindow() {
    setWindowTitle(QStringLiteral("Data explorer"));

    Legend = new QListWidget(this);
    Legend->setObjectName(QStringLiteral("Legend"));
    Legend->setSelectionMode(QAbstractItemView::NoSelection);
    // Tab reaches it: Space shows or hides the current line's series, the menu key
    // (or Shift+F10) offers the whole sensor and all series.
    Legend->setFocusPolicy(Qt::StrongFocus);
    Legend->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Legend, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { ShowLegendMenu(p); });
    Legend->installEventFilter(this);
    Legend->setToolTip(
        QStringLiteral("Space shows or hides a series; right-click (or the menu key) for a whole "
                       "sensor or all series"));
    // The column is as wide as its longest line; sideways there is nothing to scroll to.
    Legend->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Legend->setStyleSheet(QStringLiteral(
        // The window's colour, not "transparent": with a transparent base the style
        // fills the check boxes black, and a dark tick on them cannot be seen.
        // The frame takes the highlight colour while the list has the keyboard focus,
        // and so does the current line: the user sees what Space will act on.
        "QListWidget { background: palette(window); border: 2px solid palette(window); }"
        "QListWidget:focus { border-color: palette(highlight); }"
        "QListWidget::item { border-bottom: 1px solid #d8d8d8; padding: 1px; }"
        "QListWidget::item:focus { background: palette(highlight); color: "
        "palette(highlighted-text); }"));
    QFont bold = Legend->font();
    bold.setBold(true);
    for (size_t i = 0; i < SeriesCount; ++i) {
        auto* item = new QListWidgetItem(legendText(ExplorerSeries()[i]), Legend);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
        item->setFont(bold);
        item->setData(Qt::UserRole, static_cast<int>(i));
        FLegendItems[i] = item;
    }
    connect(Legend, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) { LegendItemChanged(item); });

    lbRegistrations = new TRegistrationsTable(this);
    lbRegistrations->setObjectName(QStringLiteral("lbRegistrations"));
    // Every change of the selection (click, Ctrl/Shift-click, keys) plots the
    // registrations now selected.
    connect(lbRegistrations, &QTableWidget::itemSelectionChanged, this, [this] {
        if (lbRegistrations->SelectedRegistrations() != FPlotted)
            lbRegistrationsClick();
    });
    // Clicking the line already selected plots it again from scratch.
    connect(lbRegistrations, &QTableWidget::cellClicked, this, [this](int row, int) {
        if (row == FRowAtPress && lbRegistrations->SelectedRegistrations() == FPlotted)
            lbRegistrationsClick();
    });
    lbRegistrations->viewport()->installEventFilter(this);

    cbYAxis = new QComboBox(this);
    cbYAxis->setObjectName(QStringLiteral("cbYAxis"));
    cbYAxis->addItems(YAxisChoices());
    cbYAxis->setCurrentIndex(0);
    connect(cbYAxis, &QComboBox::activated, this, [this](int) { cbYAxisClick(); });

    auto* side = new QVBoxLayout;
    side->addWidget(Legend, 1);
    auto* yRow = new QHBoxLayout;
    yRow->addWidget(new QLabel(QStringLiteral("Y-axis"), this));
    yRow->addWidget(cbYAxis, 1);
    side->addLayout(yRow);

    BuildChart();

    auto* top = new QHBoxLayout;
    FSideColumn = new QWidget(this);
    FSideColumn->setLayout(side);
    FSideColumn->setFixedWidth(SideColumnWidth());
    top->addWidget(FSideColumn);
    // The registrations under the plot, as wide as it: a table of six columns
    // does not fit beside it. The user moves the line between them.
    auto* tableBox = new QWidget(this);
    auto* tableColumn = new QVBoxLayout(tableBox);
    tableColumn->setContentsMargins(0, 0, 0, 0);
    tableColumn->addWidget(new QLabel(QStringLiteral("Registrations"), tableBox));
    tableColumn->addWidget(lbRegistrations, 1);
    ChartSplitter = new QSplitter(Qt::Vertical, this);
    ChartSplitter->setObjectName(QStringLiteral("ChartSplitter"));
    ChartSplitter->setChildrenCollapsible(false);
    // The totals of what is plotted beside the plot.
    auto* chartRow = new QWidget(this);
    auto* chartLine = new QHBoxLayout(chartRow);
    chartLine->setContentsMargins(0, 0, 0, 0);
    chartLine->addWidget(Chart, 3);
    Totals = new TTotalsPanel(
        {FContext.Dialogs, FContext.RegistrationsFolder, FContext.SeriesColour}, this);
    chartLine->addWidget(Totals, 2);
    ChartSplitter->addWidget(chartRow);
    // What lies between cursors A and B, beside the registrations once placed.
    CursorPanel = new TCursorPanel(this);
    auto* tableRow = TableSplitter = new QSplitter(Qt::Horizontal, this);
    tableRow->setObjectName(QStringLiteral("TableSplitter"));
    tableRow->setChildrenCollapsible(false);
    tableRow->addWidget(tableBox);
    tableRow->addWidget(CursorPanel);
    tableRow->setStretchFactor(0, 1);
    tableRow->setStretchFactor(1, 1);
    ChartSplitter->addWidget(tableRow);
    ChartSplitter->setStretchFactor(0, 4);
    ChartSplitter->setStretchFactor(1, 1);
    lbRegistrations->setMinimumHeight(lbRegistrations->verticalHeader()->defaultSectionSize() * 2 +
                                      lbRegistrations->horizontalHeader()->sizeHint().height() + 4);
    top->addWidget(ChartSplitter, 1);
    // Its first size gives the table its five rows and the plot the rest.
    ChartSplitter->installEventFilter(this);

    lblCursor = new QLabel(this);
    lblCursor->setObjectName(QStringLiteral("lblCursor"));
    lblCursor->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblCursor->setTextFormat(Qt::PlainText);
    // With 22 series the read-out is far wider than any screen: it has a line of
    // its own, shortened there to whole values and an ellipsis, and shows whole as
    // a tooltip. The line keeps its height while empty, so nothing jumps.
    lblCursor->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    lblCursor->setMinimumWidth(0);
    lblCursor->setFixedHeight(lblCursor->fontMetrics().height() + 4);
    btnSavePlot = new QPushButton(QStringLiteral("&Save plot..."), this);
    btnSavePlot->setObjectName(QStringLiteral("btnSavePlot"));
    btnExport = new QPushButton(QStringLiteral("&Export..."), this);
    btnExport->setObjectName(QStringLiteral("btnExport"));
    btnClose = new QPushButton(QStringLiteral("OK"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnSavePlot->setAutoDefault(false);
    btnClose->setAutoDefault(false);
    btnExport->setDefault(true);
    connect(btnSavePlot, &QPushButton::clicked, this, [this] { btnSavePlotClick(); });
    connect(btnExport, &QPushButton::clicked, this, [this] { btnExportClick(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });
    auto* exportShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_E), this);
    connect(exportShortcut, &QShortcut::activated, this, [this] { btnExportClick(); });
    auto* saveShortcut = new QShortcut(QKeySequence::Save, this);
    connect(saveShortcut, &QShortcut::activated, this, [this] { btnSavePlotClick(); });
    btnExport->setToolTip(QStringLiteral(
        "Export the whole download, the selected registrations or the visible range (Ctrl+E)"));
    btnSavePlot->setToolTip(QStringLiteral("Save the plot as PNG or PDF (Ctrl+S)"));
    Chart->setToolTip(QStringLiteral(
        "+/- zoom, the arrow keys pan, Home shows the whole of the registrations selected;\n"
        "Shift+arrow keys move the read-out a time step;\n"
        "A and B (or Ctrl+click and Ctrl+right-click) place cursors A and B; while they are "
        "placed\nthe arrow keys move the active one (Page Up/Down farther, Ctrl+arrow keys "
        "pan),\nSpace switches the active one, Delete removes them;\n"
        "Alt+Left/Alt+Right go back and forward through the views, Ctrl+C copies the plot;\n"
        "right-click (or Shift+F10) for the plot's menu"));
    Chart->setFocusPolicy(Qt::StrongFocus);

    btnRecent = new QToolButton(this);
    btnRecent->setObjectName(QStringLiteral("btnRecent"));
    btnRecent->setText(QStringLiteral("&Recent downloads"));
    btnRecent->setPopupMode(QToolButton::InstantPopup);
    btnRecent->setToolButtonStyle(Qt::ToolButtonTextOnly);
    btnRecent->setToolTip(QStringLiteral("Open a recent download in an explorer of its own; "
                                         ".pyralo files can also be dropped on this window"));
    auto* recentMenu = new QMenu(btnRecent);
    recentMenu->setObjectName(QStringLiteral("RecentMenu"));
    btnRecent->setMenu(recentMenu);
    connect(recentMenu, &QMenu::aboutToShow, this, [this] { FillRecentMenu(); });
    btnRecent->setVisible(static_cast<bool>(FContext.OpenDownloads));
    setAcceptDrops(static_cast<bool>(FContext.OpenDownloads));

    BuildClockControls();
    BuildPlotTools();
    BuildTotalsToggle();
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(btnRecent);
    bottom->addWidget(btnZoomBack);
    bottom->addWidget(btnZoomForward);
    bottom->addWidget(btnPlotMenu);
    bottom->addWidget(btnTotals);
    // The clock line takes the room left of the buttons.
    bottom->addWidget(lblClockOffset, 1);
    bottom->addWidget(btnSavePlot);
    bottom->addWidget(btnExport);
    bottom->addWidget(btnClose);

    lblDataWarnings = new QLabel(this);
    lblDataWarnings->setObjectName(QStringLiteral("lblDataWarnings"));
    lblDataWarnings->setWordWrap(true);
    lblDataWarnings->setTextFormat(Qt::PlainText);
    lblDataWarnings->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblDataWarnings->setFrameShape(QFrame::StyledPanel);
    lblDataWarnings->setMargin(4);
    lblDataWarnings->setBackgroundRole(QPalette::ToolTipBase);
    lblDataWarnings->setForegroundRole(QPalette::ToolTipText);
    lblDataWarnings->setAutoFillBackground(true);
    lblDataWarnings->hide();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblDataWarnings);
    layout->addLayout(top, 1);
    layout->addWidget(lblCursor);
    layout->addLayout(bottom);
    // Tab goes from the plot to the legend, then down the side column and along
    // the buttons.
    setTabOrder(Chart, Legend);
    setTabOrder(Legend, cbYAxis);
    setTabOrder(cbYAxis, lbRegistrations);
    setTabOrder(lbRegistrations, btnRecent);
    setTabOrder(btnRecent, btnZoomBack);
    setTabOrder(btnZoomBack, btnZoomForward);
    setTabOrder(btnZoomForward, btnPlotMenu);
    setTabOrder(btnPlotMenu, btnTotals);
    Totals->PlaceInTabOrder(btnTotals, btnSavePlot);
    setTabOrder(btnSavePlot, btnExport);
    setTabOrder(btnExport, btnClose);
}

int TExploreForm::SideColumnWidth() const {
    // Wide enough for every legend line (check box, colour swatch and bold text,
    // as the list itself measures them, hidden lines too), the list's frame, a
    // scroll bar should the list need one, and the column's margins. Measured
    // again when the list is shown: only then are the style sheet's padding and
    // borders in effect.
    Legend->ensurePolished();
    int items = 0;
    for (int row = 0; row < Legend->count(); ++row)
        items = std::max(items, Legend->sizeHintForIndex(Legend->model()->index(row, 0)).width());
    const int scrollBar = Legend->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, Legend);
    const QMargins column = FSideColumn && FSideColumn->layout()
                                ? FSideColumn->layout()->contentsMargins()
                                : QMargins(11, 11, 11, 11);
    const int margins = 2 * Legend->frameWidth() + column.left() + column.right() +
                        2 * Legend->fontMetrics().averageCharWidth();
    return std::max(250, items + scrollBar + margins);
}

void TExploreForm::BuildChart() {
    Chart = new TExplorerChart(this);
    Chart->setObjectName(QStringLiteral("Chart"));
    Chart->setBackground(Qt::white);
    Chart->legend->setVisible(false); // the check-box legend beside the chart replaces it
    // Room for a time label beside the value axis, and no more: the window still
    // fits a small screen beside the legend and the totals.
    const QString date = QLocale::system().toString(QDate(2000, 12, 28), QLocale::ShortFormat);
    Chart->setMinimumWidth(Chart->fontMetrics().horizontalAdvance(date) + 80);

    // Seconds only where the ticks are seconds apart.
    InstallFittingTimeTicker(*Chart, Chart->xAxis, [](TTickUnit unit, bool) {
        return unit == TTickUnit::Second
                   ? BottomAxisFormat()
                   : QLocale::system().dateFormat(QLocale::ShortFormat) + QStringLiteral("\nHH:mm");
    });

    // Shown only while a temperature series is.
    Chart->yAxis2->setVisible(false);
    Chart->yAxis2->setTickLabels(true);
    Chart->yAxis2->setLabel(QStringLiteral("°C"));
    Chart->yAxis2->grid()->setVisible(true);
    Chart->yAxis2->grid()->setPen(QPen(QColor(200, 200, 200), 0, Qt::DashLine));

    Chart->yAxis->setLabel(QStringLiteral("W/m²"));
    // Counts run to thousands: on the irradiance axis they would flatten every trace.
    PulseAxis = Chart->axisRect()->addAxis(QCPAxis::atRight);
    PulseAxis->setLabel(QStringLiteral("Pulses"));
    PulseAxis->setVisible(false);

    for (size_t i = 0; i < SeriesCount; ++i) {
        const TSeriesDef& def = ExplorerSeries()[i];
        QCPAxis* valueAxis = def.Channel == stPulse ? PulseAxis : def.RightAxis ? Chart->yAxis2 : Chart->yAxis;
        QCPGraph* graph = new TExplorerGraph(Chart->xAxis, valueAxis);
        graph->setName(legendText(def));
        graph->setLineStyle(QCPGraph::lsStepLeft);
        graph->setAdaptiveSampling(false); // decimated here, per visible range
        // Step lines are all horizontal and vertical: smoothing only costs time.
        graph->setAntialiased(false);
        graph->setVisible(false);
        FSeries[i] = graph;
    }

    // The cursor line on a layer of its own: following the mouse redraws that
    // layer alone, not the series under it.
    Chart->addLayer(QStringLiteral("cursor"), nullptr, QCustomPlot::limAbove);
    Chart->layer(QStringLiteral("cursor"))->setMode(QCPLayer::lmBuffered);
    CursorLine = new QCPItemStraightLine(Chart);
    CursorLine->setLayer(QStringLiteral("cursor"));
    CursorLine->setPen(QPen(QColor(80, 80, 80), 1, Qt::DashLine));
    CursorLine->setSelectable(false);
    CursorLine->setClipToAxisRect(true);
    // Across the whole height, whatever the value axes show.
    for (QCPItemPosition* end : {CursorLine->point1, CursorLine->point2}) {
        end->setTypeX(QCPItemPosition::ptPlotCoords);
        end->setTypeY(QCPItemPosition::ptAxisRectRatio);
    }
    CursorLine->setVisible(false);
    BuildCrosshair();
    BuildCursorItems();

    Chart->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    Chart->axisRect()->setRangeDrag(Qt::Horizontal);
    Chart->axisRect()->setRangeZoom(Qt::Horizontal);
    Chart->setSelectionRectMode(QCP::srmNone);
    connect(Chart, &QCustomPlot::mousePress, this, [this](QMouseEvent* e) { MousePressed(e); });
    connect(Chart, &QCustomPlot::mouseMove, this, [this](QMouseEvent* e) { MouseMoved(e); });
    connect(Chart, &QCustomPlot::mouseRelease, this, [this](QMouseEvent* e) { MouseReleased(e); });
    connect(Chart, &QCustomPlot::mouseWheel, this, [this](QWheelEvent*) { FWheelPending = true; });
    connect(Chart, &QCustomPlot::mouseDoubleClick, this, [this](QMouseEvent*) {
        ResetView();
        RecordView();
    });
    Chart->installEventFilter(this);
    connect(Chart->selectionRect(), &QCPSelectionRect::accepted, this,
            [this](const QRect& rect, QMouseEvent*) { ZoomToRect(rect); });
    connect(Chart->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this] { RangeChanged(); });
    // A wider plot needs more columns than the last decimation made.
    connect(Chart, &QCustomPlot::afterLayout, this, [this] {
        if (Chart->axisRect()->width() != FColumns)
            RefreshSeriesData();
    });
}

void TExploreForm::FormCreate() {
    // Several explorers may be open: all share the geometry entry with the empty name.
    setObjectName(QString());
    resize(DesignWidth, DesignHeight);
    RecallTotalsShown();
    if (!FContext.GlobalData)
        return;
    TGlobalData::TWindowState stored;
    try {
        stored = FContext.GlobalData->RecallWindowState(objectName());
    } catch (const std::exception& e) {
        Dialogs().ErrorReport(QString::fromStdString(e.what()));
    }
    TWindowStart start = StoredWindowStart(stored, QSize(DesignWidth, DesignHeight));
    // Each explorer a step down and right of those already open, so none hides another.
    for (QWidget* w : QApplication::topLevelWidgets())
        start.Cascade += w != this && w->isVisible() && qobject_cast<TExploreForm*>(w) != nullptr;
    start.Near = parentWidget();
    FFitter = new TWindowFitter(*this, std::move(start));
}

bool TExploreForm::eventFilter(QObject* watched, QEvent* event) {
    // Filtered from construction on: the list may not be made yet.
    if (lbRegistrations && watched == lbRegistrations->viewport() &&
        event->type() == QEvent::MouseButtonPress)
        FRowAtPress = lbRegistrations->currentRow();
    if (watched == ChartSplitter && event->type() == QEvent::Resize && !FSplitterPlaced &&
        ChartSplitter->height() > 0) {
        FSplitterPlaced = true;
        const int table =
            std::min(ChartSplitter->widget(1)->sizeHint().height(), ChartSplitter->height() / 2);
        ChartSplitter->setSizes({ChartSplitter->height() - table, table});
    }
    if (Chart && watched == Chart && ChartEvent(event))
        return true;
    if (watched == Legend && event->type() == QEvent::KeyPress &&
        LegendKeyPressed(static_cast<QKeyEvent*>(event)))
        return true;
    if (watched == Legend &&
        (event->type() == QEvent::Show || event->type() == QEvent::FontChange) && FSideColumn)
        FSideColumn->setFixedWidth(SideColumnWidth());
    return QDialog::eventFilter(watched, event);
}

void TExploreForm::SetData(TRegistrations&& D, const QStringList& Skipped) {
    SetData(PrepareExplorerData(std::move(D)), Skipped);
}

void TExploreForm::SetData(TExplorerData&& Data, const QStringList& Skipped) {
    SetData(std::move(Data), Skipped, {});
}

void TExploreForm::SetData(TExplorerData&& Data, const QStringList& Skipped,
                           const std::vector<bool>& CutOff) {
    WaitForExport(); // the worker reads the parser
    FParser = std::move(Data.Parser);
    FPyramids = std::move(Data.Pyramids);
    FUnsavedData.DataSet();
    {
        const QSignalBlocker blocker(lbRegistrations);
        lbRegistrations->SetRegistrations(FParser.MeasurementSeries(), CutOff);
        if (lbRegistrations->rowCount() > 0)
            lbRegistrations->SelectRegistrations({0});
    }
    PlotData();
    FSkipped = Skipped;
    FMergeNotes.clear();
    ShowDataWarnings(DataWarningsText(FSkipped, FParser.Warnings()));
}

void TExploreForm::SetMergeNotes(const QStringList& Notes) {
    FMergeNotes = Notes;
    ShowDataWarnings(DataWarningsText(FSkipped, FParser.Warnings(), FMergeNotes));
}

void TExploreForm::ShowDataWarnings(const QString& warnings) {
    // A few lines in the window; all of them where the pointer rests on it.
    constexpr int ShownLines = 4;
    const QStringList lines = warnings.split(QLatin1Char('\n'));
    QString shown = lines.mid(0, ShownLines).join(QLatin1Char('\n'));
    const qsizetype more = lines.size() - ShownLines;
    if (more == 1)
        shown += QStringLiteral("\n... and 1 more line (point here to see it)");
    else if (more > 1)
        shown += QStringLiteral("\n... and %1 more lines (point here to see them all)").arg(more);
    lblDataWarnings->setText(shown);
    lblDataWarnings->setToolTip(lines.size() > ShownLines ? warnings : QString());
    lblDataWarnings->setVisible(!warnings.isEmpty());
}

size_t TExploreForm::PyramidBytes() const {
    size_t bytes = 0;
    for (const auto& registration : FPyramids)
        for (const TStepPyramid& pyramid : registration)
            bytes += pyramid.Bytes();
    return bytes;
}

const TMeasurementSerie* TExploreForm::SelectedSerie() const {
    if (FPlotted.empty() || FPlotted.front() >= FParser.MeasurementSeries().size())
        return nullptr;
    return &FParser.MeasurementSeries()[FPlotted.front()];
}

const TMeasurementSerie& TExploreForm::SerieOf(const TTimelinePart& Part) const {
    return FParser.MeasurementSeries()[Part.Registration];
}

std::vector<size_t> TExploreForm::SelectedRegistrations() const {
    return FPlotted;
}

void TExploreForm::SelectRegistrations(const std::vector<size_t>& Registrations) {
    lbRegistrations->SelectRegistrations(Registrations);
}

void TExploreForm::PlotData() {
    // Colours are read from the preferences each time.
    for (size_t i = 0; i < SeriesCount; ++i) {
        const TSeriesDef& def = ExplorerSeries()[i];
        const QString button = QString::fromLatin1(def.ColourButton);
        const QColor colour = FContext.SeriesColour ? FContext.SeriesColour(button) : DefaultSeriesColour(button);
        FSeries[i]->setPen(QPen(colour));
        FSeries[i]->data()->clear();
        // The colour goes in a swatch beside the text: text and check mark keep the
        // palette's own contrast, so a dark series or a dark theme hides neither.
        const QSignalBlocker blocker(Legend);
        FLegendItems[i]->setData(Qt::DecorationRole, colour);
    }

    FPlotted = lbRegistrations->SelectedRegistrations();
    std::vector<const TMeasurementSerie*> plotted;
    std::vector<TTimelinePart> parts;
    for (size_t r : FPlotted) {
        const TMeasurementSerie& serie = FParser.MeasurementSeries()[r];
        plotted.push_back(&serie);
        parts.push_back({r,
                         {PlotKey(serie.StartDateTime()),
                          static_cast<double>(serie.Header().Interval), serie.StepCount()}});
    }
    FTimeline.Set(std::move(parts));
    auto recorded = [&](TSensorType channel) {
        return std::any_of(plotted.begin(), plotted.end(), [channel](const TMeasurementSerie* s) {
            return s->ActiveChannels(channel);
        });
    };
    {
        const QSignalBlocker blocker(Legend);
        for (size_t i = 0; i < SeriesCount; ++i) {
            const bool active = recorded(ExplorerSeries()[i].Channel);
            FSeries[i]->setVisible(active);
            FLegendItems[i]->setHidden(!active);
            FLegendItems[i]->setCheckState(Qt::Checked);
        }
    }
    // Units as the registrations give them; irradiance, degrees and counts otherwise.
    Chart->yAxis->setLabel(
        AxisUnitLabel(plotted, {stSmart0, stSmart1, stSmart2, stSmart3, stSmart4, stAnalog},
                      QStringLiteral("W/m²")));
    Chart->yAxis2->setLabel(AxisUnitLabel(plotted, {stTemperature}, QStringLiteral("°C")));
    PulseAxis->setLabel(AxisUnitLabel(plotted, {stPulse}, QStringLiteral("Pulses")));
    Totals->SetRegistrations(plotted);
    SetValueZoomed(false);
    // The read-out belonged to the registration plotted before.
    ShowCursorAt(std::nullopt);
    ResetView();
    ResetPlotTools();
}

void TExploreForm::MarkLastPartial() {
    const auto& series = FParser.MeasurementSeries();
    if (!series.empty())
        lbRegistrations->MarkPartial(series.size() - 1, series.back());
}

void TExploreForm::RefreshSeriesData() {
    const int columns = std::max(Chart->axisRect()->width(), 1);
    FColumns = columns;
    const QCPRange range = Chart->xAxis->range();
    for (std::vector<TPlotPoint>& line : FLines)
        line.clear();
    struct TActive {
        size_t Index;
        TSeriesValues Values;
        const TStepPyramid* Pyramid;
    };
    std::vector<TActive> active;
    // Registration by registration, each on its own grid and with its own block
    // extremes; the pixel columns are the same for all, so they meet cleanly.
    for (const TTimelinePart& part : FTimeline.Parts()) {
        const TStepGrid& grid = part.Grid;
        const TColumnPlan plan = PlanColumns(grid, range.lower, range.upper, columns);
        if (plan.Empty)
            continue;
        const TMeasurementSerie& serie = SerieOf(part);
        const auto& pyramids = FPyramids[part.Registration];
        active.clear();
        for (size_t i = 0; i < SeriesCount; ++i) {
            if (!serie.ActiveChannels(ExplorerSeries()[i].Channel))
                continue;
            const TStepPyramid* pyramid = &pyramids[i];
            if (pyramid->StepCount() != grid.Count)
                pyramid = nullptr; // none built: a short registration
            active.push_back({i, TSeriesValues(serie, ExplorerSeries()[i]), pyramid});
        }
        for (const TActive& a : active) {
            std::vector<TPlotPoint>& line = FLines[a.Index];
            // A point without a value between two registrations: the chart draws
            // no line across the gap.
            if (!line.empty())
                line.push_back({line.back().X, std::numeric_limits<double>::quiet_NaN()});
        }
        if (plan.Raw) {
            for (const TActive& a : active) {
                DecimateByPlan(grid, plan, a.Values, FPartLine);
                FLines[a.Index].insert(FLines[a.Index].end(), FPartLine.begin(), FPartLine.end());
            }
        } else {
            // Column by column, every series: one column's records stay in cache
            // while all 22 series read them.
            for (const TStepSpan& span : plan.Columns)
                for (const TActive& a : active)
                    AppendColumn(grid, span, a.Values, FLines[a.Index], a.Pyramid);
            for (const TActive& a : active)
                CloseLine(grid, plan, FLines[a.Index]);
        }
    }

    QVector<QCPGraphData> data;
    for (size_t i = 0; i < SeriesCount; ++i) {
        const std::vector<TPlotPoint>& line = FLines[i];
        data.resize(static_cast<qsizetype>(line.size()));
        for (size_t p = 0; p < line.size(); ++p)
            data[static_cast<qsizetype>(p)] = QCPGraphData(line[p].X, line[p].Y);
        FSeries[i]->data()->set(data, true);
    }
}

void TExploreForm::ApplyValueAxes() {
    // The temperature and pulse axes are shown only while a series of theirs is:
    // no "°C" beside irradiance alone.
    for (QCPAxis* axis : {Chart->yAxis2, PulseAxis}) {
        bool shown = false;
        for (size_t i = 0; i < SeriesCount; ++i)
            shown = shown || (FSeries[i]->valueAxis() == axis && FSeries[i]->visible());
        axis->setVisible(shown); // its grid goes with it
    }
    if (FValueZoomed)
        return;
    // The temperature and pulse axes are always automatic.
    for (QCPAxis* axis : {Chart->yAxis, Chart->yAxis2, PulseAxis}) {
        const std::optional<double> limit =
            axis == Chart->yAxis ? YAxisLimit(cbYAxis->currentText()) : std::nullopt;
        if (limit) {
            axis->setRange(0, *limit);
            continue;
        }
        bool any = false;
        QCPRange range;
        for (size_t i = 0; i < SeriesCount; ++i) {
            if (FSeries[i]->valueAxis() != axis || !FSeries[i]->visible())
                continue;
            bool found = false;
            const QCPRange r = FSeries[i]->getValueRange(found);
            if (!found)
                continue;
            range = any ? QCPRange(std::min(range.lower, r.lower), std::max(range.upper, r.upper)) : r;
            any = true;
        }
        if (!any)
            continue;
        // A little room above and below; a flat line gets a unit band.
        const double margin = range.size() > 0 ? range.size() * 0.05 : 0.5;
        axis->setRange(range.lower - margin, range.upper + margin);
    }
}

void TExploreForm::cbYAxisClick() {
    SetValueZoomed(false);
    ApplyValueAxes();
    Chart->replot(QCustomPlot::rpQueuedReplot);
    RecordView();
}

void TExploreForm::lbRegistrationsClick() { PlotData(); }

void TExploreForm::btnCloseClick() { close(); }

void TExploreForm::reject() { close(); }

bool TExploreForm::FormCloseQuery() {
    // The export reads this window's data; it ends by itself soon enough.
    if (FExporting)
        return false;
    return FUnsavedData.MayClose(Dialogs());
}

void TExploreForm::FormClose() {
    if (!FContext.GlobalData)
        return;
    try {
        FContext.GlobalData->SaveWindowState(objectName(), FFitter->NormalGeometry(), isMaximized());
    } catch (const std::exception& e) {
        Dialogs().ErrorReport(QString::fromStdString(e.what()));
    }
}

void TExploreForm::closeEvent(QCloseEvent* event) {
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

} // namespace pyralo
