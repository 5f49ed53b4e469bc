/*
 * Builds the calibration controls in two columns and offers the calls that fill them. The
 * constructor creates the widgets through three Build functions, which also set the public members
 * the other methods use, so it must finish before anything is shown. Each instrument sample enters
 * through ShowSample, which updates texts, colours and the bar, then hands the sample to the
 * chart. Chart drawing goes through Replot, which puts it off while the chart is hidden and relies
 * on the event filter to catch up. The factor grid, the multimeter's side and the printer list are
 * filled by separate calls.
 */
#include "CalibrationPage.h"
#include "TextGrid.h"

#include "CalibrationPageTexts.h"
#include "CalibrationTexts.h"
#include "frmCalibrationResults.h"

#include <qcustomplot.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace pyralo {

namespace {
// One heading row and seven rows of factors. Row r shows entry r - 1, so the heading and text
// arrays and the corrections must have entries 0 to 6.
constexpr int FactorRows = 8;
constexpr int FactorColumns = 4;
constexpr int FactorColumnWidths[FactorColumns] = {64, 74, 88, 86};
// The chart keeps the last 15 points of each series.
constexpr int ChartPoints = 15;
const QColor StableColour(0, 128, 0);

QLabel* ReadingLabel(const char* name, const char* caption, QWidget* parent) {
    auto* label = new QLabel(QString::fromLatin1(caption), parent);
    label->setObjectName(QString::fromLatin1(name));
    // Fixed pitch keeps the columns of "Filtered:" and "Difference:" aligned.
    label->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Width and height are reserved for a long value and three lines, so the layout does not shift
    // as readings change.
    label->setMinimumWidth(
        label->fontMetrics().horizontalAdvance(QStringLiteral("Difference:    -1234567.89")));
    label->setMinimumHeight(label->fontMetrics().lineSpacing() * 3);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

// Shows a label in green while stable and in its parent's text colour otherwise. The last state is
// kept in the label's dynamic property "stable". The label must have a parent widget, whose
// palette supplies the normal colour; the label's own palette may still hold the green.
void SetStable(QLabel* label, bool stable) {
    // A new palette repaints the label and its children: only when it changes.
    const QVariant was = label->property("stable");
    // On the first call the property is not set and the variant is invalid, so the colour is
    // applied whichever state is asked for.
    if (was.isValid() && was.toBool() == stable)
        return;
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText,
                     stable ? StableColour
                            : label->parentWidget()->palette().color(QPalette::WindowText));
    label->setPalette(palette);
    label->setProperty("stable", stable);
}

// The last argument is true for the top row and the first column, except in column 1. Cells (0, 0)
// and (3, 0) get true; (0, 1) and (3, 2) get false.
void SetCell(QTableWidget* grid, int row, int column, const QString& text) {
    // The full-scale column reads as numbers, its heading too.
    SetGridText(grid, row, column, text, (row == 0 || column == 0) && column != 1);
}

// A column that scrolls up and down only: as wide as what it holds, plus the bar.
class TColumnScroll : public QScrollArea {
public:
    explicit TColumnScroll(QWidget* parent) : QScrollArea(parent) {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Fixed makes the layout keep to the width of sizeHint, which Fitted derives from the
        // content; the height may still grow.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
    QSize minimumSizeHint() const override { return Fitted(QScrollArea::minimumSizeHint()); }
    QSize sizeHint() const override { return Fitted(QScrollArea::sizeHint()); }

private:
    // Replaces only the width. Content 340 wide with a bar 16 wide gives 356, and the bar's width
    // is counted even while it is hidden, so its appearing does not cover the content. Before
    // setWidget there is no content and the base class's size is returned.
    QSize Fitted(QSize size) const {
        if (widget())
            size.setWidth(widget()->minimumSizeHint().width() + verticalScrollBar()->sizeHint().width());
        return size;
    }
};

QPushButton* Button(const char* name, const char* caption, QWidget* parent) {
    auto* button = new QPushButton(QString::fromUtf8(caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}
} // namespace

// Each "\r" is replaced on its own, so a "\r\n" in the text would give two line breaks.
QString LabelText(const std::string& text) {
    return QString::fromStdString(text).replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

TCalibrationPagePanels::TCalibrationPagePanels(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("CalibrationPanels"));
    auto* left = new QVBoxLayout;
    // Left empty here for others to fill. It is nested in the column now so that its place above
    // the factors is fixed.
    StationLayout = new QVBoxLayout;
    left->addLayout(StationLayout);
    left->addWidget(BuildFactors());
    left->addStretch(1);
    LowerLayout = new QVBoxLayout;
    left->addLayout(LowerLayout);

    auto* right = new QVBoxLayout;
    right->addWidget(BuildSequence());
    // Readings and results share the room below the step, which stays in view.
    ReadingsTabs = new QTabWidget(this);
    ReadingsTabs->setObjectName(QStringLiteral("ReadingsTabs"));
    ReadingsTabs->setDocumentMode(true);
    // The box is made with this panel as its parent; setWidget below hands it over to the scroll
    // area.
    QGroupBox* readings = BuildReadings();
    // The tab names it.
    readings->setTitle(QString());
    readings->setFlat(true);
    // Where the page is shorter still, the readings scroll rather than the page.
    auto* readingsScroll = new QScrollArea;
    readingsScroll->setObjectName(QStringLiteral("ReadingsScroll"));
    readingsScroll->setFrameShape(QFrame::NoFrame);
    readingsScroll->setWidgetResizable(true);
    readingsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    readingsScroll->setWidget(readings);
    ReadingsTabs->addTab(readingsScroll, QStringLiteral("Readings"));
    // Created without a parent: the scroll area takes ownership in setWidget, and from then on
    // deletes it with itself.
    Results = new TCalibrationResultsForm;
    auto* resultsScroll = new QScrollArea;
    resultsScroll->setObjectName(QStringLiteral("CalibrationResultsScroll"));
    resultsScroll->setFrameShape(QFrame::NoFrame);
    resultsScroll->setWidgetResizable(true);
    resultsScroll->setWidget(Results);
    // The caption is read once, here; a later change of the form's window title does not reach the
    // tab. This must stay the second tab, because ShowResults selects by index.
    ReadingsTabs->addTab(resultsScroll, Results->windowTitle());
    right->addWidget(ReadingsTabs, 1);

    // The station's column scrolls on its own where the screen is short of room,
    // so the step, the readings and the results always stay in view.
    auto* stationColumn = new QWidget;
    stationColumn->setObjectName(QStringLiteral("StationColumn"));
    left->setContentsMargins(0, 0, 0, 0);
    // Setting the layout moves the widgets already in it, such as the factors box, from this panel
    // to the column widget, so they scroll with it.
    stationColumn->setLayout(left);
    auto* stationScroll = new TColumnScroll(this);
    stationScroll->setObjectName(QStringLiteral("StationColumnScroll"));
    stationScroll->setWidget(stationColumn);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stationScroll);
    // The stretch of 1 gives spare width to the right column; the station column stays at its
    // fitted width.
    layout->addLayout(right, 1);
    // Needs the grid made by BuildFactors. It also writes the fixed headings and full-scale texts,
    // which MakeCalFactorsGrid does not write.
    ClearCalFactorsGrid();
}

void TCalibrationPagePanels::ShowResults(bool results) { ReadingsTabs->setCurrentIndex(results ? 1 : 0); }

// Creates the live read-outs, both stability bars and the chart, and stores them in the members.
// The caller places the returned box.
QGroupBox* TCalibrationPagePanels::BuildReadings() {
    auto* box = new QGroupBox(QStringLiteral("Readings"), this);
    box->setObjectName(QStringLiteral("ReadingsPanel"));
    lblPyraloCalibrateduV = ReadingLabel("lblPyraloCalibrateduV", "uV after adjustment", box);
    lblPyraloRawCounts = ReadingLabel("lblPyraloRawCounts", "Counts", box);
    lblChange = ReadingLabel("lblChange", "Change in uV", box);
    lblMeterStability = new QLabel(QStringLiteral("--"), box);
    lblMeterStability->setObjectName(QStringLiteral("lblMeterStability"));
    // Wide enough for a settling reading at full scale, so a new reading does
    // not move the bars.
    lblMeterStability->setMinimumWidth(lblMeterStability->fontMetrics().horizontalAdvance(
        QStringLiteral("settling: 12345.67 µV of 60000.00 µV")));
    ProgressBar = new QProgressBar(box);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    // Both bars run from 0 to 250, and the values passed to them must be on that scale:
    // QProgressBar ignores a value outside its range and keeps the old one.
    ProgressBar->setRange(0, 250);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);
    ProgressBar->setToolTip(
        QStringLiteral("Stability of the instrument's reading: full when the change has settled"));
    MeterProgressBar = new QProgressBar(box);
    MeterProgressBar->setObjectName(QStringLiteral("MeterProgressBar"));
    MeterProgressBar->setRange(0, 250);
    MeterProgressBar->setValue(0);
    MeterProgressBar->setTextVisible(false);
    MeterProgressBar->setToolTip(QStringLiteral(
        "Stability of the multimeter's reading: full when the standard deviation of its last 32 "
        "readings is below its limit (1 µV, or 5 % of their mean where that is more)"));

    Chart = new QCustomPlot(box);
    Chart->setObjectName(QStringLiteral("Chart"));
    Chart->setBackground(Qt::white);
    Chart->setMinimumHeight(80);
    // Lets eventFilter see the chart's Show event, which triggers a drawing that was put off while
    // it was hidden.
    Chart->installEventFilter(this);
    // This ticker reads axis keys as seconds since the epoch, the unit in which AddChartPoint
    // writes them.
    auto ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
    ticker->setDateTimeFormat(QStringLiteral("hh:mm:ss"));
    ticker->setTickCount(4);
    Chart->xAxis->setTicker(ticker);
    Chart->yAxis->setLabel(QStringLiteral("Counts"));
    // Counts are whole numbers in the millions: no "8.07·10^6".
    Chart->yAxis->setNumberFormat(QStringLiteral("f"));
    Chart->yAxis->setNumberPrecision(0);
    Chart->yAxis2->setNumberFormat(QStringLiteral("f"));
    Chart->yAxis2->setNumberPrecision(1);
    Chart->yAxis2->setVisible(true);
    Chart->yAxis2->setTickLabels(true);
    Chart->yAxis2->setLabel(QStringLiteral("uV"));
    // The order of the two addGraph calls matters: AddChartPoint and ClearChart reach the counts
    // as graph 0 and the microvolts as graph 1. Graph 0 is also drawn first, which puts it
    // underneath.
    QCPGraph* counts = Chart->addGraph(Chart->xAxis, Chart->yAxis);
    counts->setName(QStringLiteral("Counts"));
    // Both axes centre on the newest value, so the two lines often lie on each
    // other: the counts are drawn wider underneath so both stay visible.
    counts->setPen(QPen(QColor(220, 60, 60), 5));
    QCPGraph* microvolts = Chart->addGraph(Chart->xAxis, Chart->yAxis2);
    microvolts->setName(QStringLiteral("uV"));
    microvolts->setPen(QPen(QColor(30, 90, 200), 2));
    Chart->legend->setVisible(true);
    // The legend at the top, outside the plot, as a row.
    Chart->plotLayout()->insertRow(0);
    // Adding the legend here takes it out of the plot area's inset layout; the inserted row has
    // already moved the plot itself down to row 1.
    Chart->plotLayout()->addElement(0, 0, Chart->legend);
    Chart->legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
    Chart->legend->setBorderPen(Qt::NoPen);
    // A stretch factor close to zero keeps the legend's row at about its minimum height and leaves
    // the rest to the plot.
    Chart->plotLayout()->setRowStretchFactor(0, 0.001);

    auto* labels = new QHBoxLayout;
    labels->addWidget(lblPyraloCalibrateduV);
    labels->addWidget(lblPyraloRawCounts);
    labels->addWidget(lblChange);
    labels->addStretch(1);
    auto* layout = new QVBoxLayout(box);
    layout->addLayout(labels);
    // Both sides of a point's wait, side by side.
    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("Instrument"), box));
    bar->addWidget(ProgressBar, 1);
    bar->addSpacing(12);
    bar->addWidget(new QLabel(QStringLiteral("Multimeter"), box));
    bar->addWidget(MeterProgressBar, 1);
    bar->addWidget(lblMeterStability);
    layout->addLayout(bar);
    layout->addWidget(Chart, 1);
    return box;
}

// Creates the factor grid as a read-only display with no headers of its own, since row 0 and
// column 0 serve as headings, and puts the three correction buttons below it.
QGroupBox* TCalibrationPagePanels::BuildFactors() {
    auto* box = new QGroupBox(QStringLiteral("Adjustment factors"), this);
    box->setObjectName(QStringLiteral("FactorsPanel"));
    sgAdjustmentFactors = new QTableWidget(FactorRows, FactorColumns, box);
    sgAdjustmentFactors->setObjectName(QStringLiteral("sgAdjustmentFactors"));
    sgAdjustmentFactors->horizontalHeader()->setVisible(false);
    sgAdjustmentFactors->verticalHeader()->setVisible(false);
    sgAdjustmentFactors->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgAdjustmentFactors->setSelectionMode(QAbstractItemView::NoSelection);
    sgAdjustmentFactors->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sgAdjustmentFactors->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    int width = 0;
    for (int c = 0; c < FactorColumns; ++c) {
        sgAdjustmentFactors->setColumnWidth(c, FactorColumnWidths[c]);
        width += FactorColumnWidths[c];
    }
    const int rowHeight = sgAdjustmentFactors->fontMetrics().height() + 6;
    for (int r = 0; r < FactorRows; ++r)
        sgAdjustmentFactors->setRowHeight(r, rowHeight);
    // With both scroll bars off, a cell outside the frame could not be reached, so the size is
    // made to fit exactly. The columns add up to 64 + 74 + 88 + 86 = 312, plus the frame on both
    // sides. A change to the rows or widths carries through by itself.
    sgAdjustmentFactors->setFixedSize(width + 2 * sgAdjustmentFactors->frameWidth(),
                                      FactorRows * rowHeight +
                                          2 * sgAdjustmentFactors->frameWidth());
    Button1 = Button("Button1", "load corrections", box);
    Button3 = Button("Button3", "default corrections", box);
    Button2 = Button("Button2", "store corrections", box);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Button1);
    buttons->addWidget(Button3);
    buttons->addWidget(Button2);
    auto* layout = new QVBoxLayout(box);
    layout->addWidget(sgAdjustmentFactors);
    layout->addLayout(buttons);
    return box;
}

// Creates the operator's inputs in a form at the top, and below it a panel with the start and
// abort buttons, the current step, what it waits for and the certificate line.
QGroupBox* TCalibrationPagePanels::BuildSequence() {
    auto* box = new QGroupBox(QStringLiteral("Calibration"), this);
    box->setObjectName(QStringLiteral("CalSequencePanel"));
    cmbPrinters = new QComboBox(box);
    cmbPrinters->setObjectName(QStringLiteral("cmbPrinters"));
    cmbPrinters->setMinimumWidth(200);
    leOperatorName = new QLineEdit(box);
    leOperatorName->setObjectName(QStringLiteral("leOperatorName"));
    leOperatorName->setPlaceholderText(QStringLiteral("-- your name here --"));
    leOperatorName->setToolTip(QStringLiteral("-- your name here --"));
    NewFromFactoryCheckBox = new QCheckBox(
        QStringLiteral("New from factory (do not include 'as received' on report)"), box);
    NewFromFactoryCheckBox->setObjectName(QStringLiteral("NewFromFactoryCheckBox"));

    auto* operatorPanel = new QWidget(box);
    operatorPanel->setObjectName(QStringLiteral("OperatorPanel"));
    btnNewCalibration = Button("btnNewCalibration", "&New Calibration", operatorPanel);
    btnAbortCalibration = Button("btnAbortCalibration", "&Abort", operatorPanel);
    stCalibrationStatus = new QLabel(QString::fromLatin1(IdleStepText), operatorPanel);
    stCalibrationStatus->setObjectName(QStringLiteral("stCalibrationStatus"));
    QFont bold = stCalibrationStatus->font();
    bold.setBold(true);
    stCalibrationStatus->setFont(bold);
    lblWaitingFor = new QLabel(operatorPanel);
    lblWaitingFor->setObjectName(QStringLiteral("lblWaitingFor"));
    lblWaitingFor->setWordWrap(true);
    // Room for two lines, so a long wait is never cut off by the readings below.
    lblWaitingFor->setMinimumHeight(lblWaitingFor->fontMetrics().lineSpacing() * 2 + 4);
    lblPointTime = new QLabel(operatorPanel);
    lblPointTime->setObjectName(QStringLiteral("lblPointTime"));
    lblUnmetLimits = new QLabel(operatorPanel);
    lblUnmetLimits->setObjectName(QStringLiteral("lblUnmetLimits"));
    lblUnmetLimits->setWordWrap(true);
    lblCertificate = new QLabel(operatorPanel);
    lblCertificate->setObjectName(QStringLiteral("lblCertificate"));
    lblCertificate->setWordWrap(true);
    lblCertificate->setMinimumHeight(lblCertificate->fontMetrics().lineSpacing() * 2 + 4);
    lblCertificate->setTextInteractionFlags(Qt::TextSelectableByMouse);
    btnRetryCertificate = Button("btnRetryCertificate", "Make certificate again", operatorPanel);
    // Starts hidden, and no method of this class shows it; whoever reports on the certificate has
    // to.
    btnRetryCertificate->setVisible(false);

    auto* form = new QFormLayout;
    auto* nameLabel = new QLabel(QStringLiteral("Your &name"), box);
    nameLabel->setBuddy(leOperatorName);
    form->addRow(nameLabel, leOperatorName);
    auto* printerLabel = new QLabel(QStringLiteral("&Printer"), box);
    printerLabel->setBuddy(cmbPrinters);
    form->addRow(printerLabel, cmbPrinters);
    form->addRow(QString(), NewFromFactoryCheckBox);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnNewCalibration);
    buttons->addWidget(btnAbortCalibration);
    buttons->addStretch(1);
    buttons->addWidget(lblPointTime);
    auto* operatorLayout = new QVBoxLayout(operatorPanel);
    operatorLayout->setContentsMargins(0, 0, 0, 0);
    operatorLayout->addLayout(buttons);
    operatorLayout->addWidget(stCalibrationStatus);
    operatorLayout->addWidget(lblWaitingFor);
    operatorLayout->addWidget(lblUnmetLimits);
    auto* certificate = new QHBoxLayout;
    certificate->addWidget(lblCertificate, 1);
    certificate->addWidget(btnRetryCertificate);
    operatorLayout->addLayout(certificate);

    auto* layout = new QVBoxLayout(box);
    layout->addLayout(form);
    layout->addWidget(operatorPanel);
    return box;
}

// The three flags are independent, so one label can be green while its neighbours are not. The bar
// takes Progress as it comes, and the chart is updated last.
void TCalibrationPagePanels::ShowSample(const PyraloSampleView& view, bool valuesStable,
                                        bool countsStable, bool changeStable) {
    const ReadingTexts texts = readingTexts(view);
    lblPyraloCalibrateduV->setText(LabelText(texts.Calibrated));
    lblPyraloRawCounts->setText(LabelText(texts.RawCounts));
    lblChange->setText(LabelText(texts.Change));
    SetStable(lblPyraloCalibrateduV, valuesStable);
    SetStable(lblPyraloRawCounts, countsStable);
    SetStable(lblChange, changeStable);
    ProgressBar->setValue(view.Progress);
    AddChartPoint(view);
}

// A sample adds a point only when AddChartPoint is set in the view, but the value axes follow
// every sample and a drawing is asked for each time.
void TCalibrationPagePanels::AddChartPoint(const PyraloSampleView& view) {
    QCPGraph* counts = Chart->graph(0);
    QCPGraph* microvolts = Chart->graph(1);
    if (view.AddChartPoint) {
        // Both series get the same key, which lets the trimming below cut them with one limit.
        const double key = QDateTime::currentMSecsSinceEpoch() / 1000.0;
        counts->addData(key, view.Counts);
        microvolts->addData(key, view.uV);
        // removeBefore drops keys strictly below its argument, so the limit is the next double
        // above the oldest key; the oldest key itself would remove nothing and the loop would not
        // end. A 16th point normally brings the series back to 15. Two oldest points with the same
        // millisecond go together, leaving 14.
        while (counts->dataCount() > ChartPoints) {
            const double oldest = counts->data()->constBegin()->key;
            counts->data()->removeBefore(std::nextafter(oldest, oldest + 1));
            microvolts->data()->removeBefore(std::nextafter(oldest, oldest + 1));
        }
        bool found = false;
        const QCPRange keys = counts->data()->keyRange(found);
        if (found) {
            // With a single point the lower and upper keys are equal; the added millisecond keeps
            // the range from having zero width.
            Chart->xAxis->setRange(keys.lower, std::max(keys.upper, keys.lower + 0.001));
            // Fast samples span less than a second: minutes and seconds alone
            // would label every tick the same.
            auto ticker = Chart->xAxis->ticker().dynamicCast<QCPAxisTickerDateTime>();
            // Milliseconds are shown while the span is under 5 seconds. Fifteen points 0.2 s apart
            // span 2.8 s and get them; 0.5 s apart they span 7 s and do not.
            if (ticker)
                ticker->setDateTimeFormat(keys.size() < 5 ? QStringLiteral("hh:mm:ss.zzz")
                                                          : QStringLiteral("hh:mm:ss"));
        }
    }
    // Each axis range is worked out from the newest value alone, so older points may lie outside
    // the visible range.
    const AxisRange left = countsAxis(view.Counts);
    const AxisRange right = microvoltsAxis(view.uV);
    Chart->yAxis->setRange(left.Min, left.Max);
    Chart->yAxis2->setRange(right.Min, right.Max);
    Replot();
}

void TCalibrationPagePanels::Replot() {
    // The chart is also not visible while the results' tab is in front. Points are still stored
    // then; only the drawing waits.
    if (!Chart->isVisible()) {
        FReplotPending = true;
        return;
    }
    FReplotPending = false;
    // Points come in bursts: one drawing per pass of the event loop.
    Chart->replot(QCustomPlot::rpQueuedReplot);
}

// Qt already counts the chart as visible when it gets Show, so Replot draws here instead of
// setting the flag again. The base class's result is returned so that the event still reaches the
// chart.
bool TCalibrationPagePanels::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Chart && event->type() == QEvent::Show && FReplotPending)
        Replot();
    return QWidget::eventFilter(watched, event);
}

// Removes the points but leaves the axis ranges as they were until the next sample sets them.
void TCalibrationPagePanels::ClearChart() {
    Chart->graph(0)->data()->clear();
    Chart->graph(1)->data()->clear();
    Replot();
}

// Text, colour and bar come from the same StabilitySide, so they agree. A stable side with spread
// 0.42 and limit 1 reads "stable: 0.42 µV of 1.00 µV".
void TCalibrationPagePanels::ShowMeterStability(const StabilitySide& meter) {
    const QString spread = QString::number(meter.Spread, 'f', 2) + QStringLiteral(" µV");
    const QString limit = QString::number(meter.Limit, 'f', 2) + QStringLiteral(" µV");
    lblMeterStability->setText(meter.Stable
                                   ? QStringLiteral("stable: %1 of %2").arg(spread, limit)
                                   : QStringLiteral("settling: %1 of %2").arg(spread, limit));
    SetStable(lblMeterStability, meter.Stable);
    MeterProgressBar->setValue(sideProgress(meter));
}

void TCalibrationPagePanels::ShowPointWait(const QString& elapsed, const QString& unmet) {
    lblPointTime->setText(elapsed);
    lblUnmetLimits->setText(unmet);
}

// SetReadoutTexts resets the instrument's labels and bar, and the rest resets the multimeter's
// side, the point's time and limits, and the chart. The factor grid, the step and the certificate
// line are not touched.
void TCalibrationPagePanels::ClearReadings() {
    SetReadoutTexts(QStringLiteral("--"));
    lblMeterStability->setText(QStringLiteral("--"));
    SetStable(lblMeterStability, false);
    MeterProgressBar->setValue(0);
    ShowPointWait(QString(), QString());
    ClearChart();
}

// Also takes away the green and empties the instrument's bar, since a placeholder text is not a
// stable reading. The chart and the multimeter's side keep what they show.
void TCalibrationPagePanels::SetReadoutTexts(const QString& text) {
    for (QLabel* label : {lblPyraloRawCounts, lblPyraloCalibrateduV, lblChange}) {
        label->setText(text);
        SetStable(label, false);
    }
    ProgressBar->setValue(0);
}

// Rewrites the whole grid: headings in row 0, then gain, full scale and two placeholders in each
// of rows 1 to 7.
void TCalibrationPagePanels::ClearCalFactorsGrid() {
    for (int c = 0; c < FactorColumns; ++c)
        SetCell(sgAdjustmentFactors, 0, c, QString::fromLatin1(FactorHeadings[c]));
    for (int r = 1; r < FactorRows; ++r) {
        SetCell(sgAdjustmentFactors, r, 0, QString::fromLatin1(FactorGainHeadings[r - 1]));
        SetCell(sgAdjustmentFactors, r, 1, QString::fromLatin1(FactorFullScaleTexts[r - 1]));
        SetCell(sgAdjustmentFactors, r, 2, QString::fromLatin1(NoFactorText));
        SetCell(sgAdjustmentFactors, r, 3, QString::fromLatin1(NoFactorText));
    }
}

// Writes columns 2 and 3 only and relies on ClearCalFactorsGrid for the rest. Row 1 shows
// factors[0] and row 7 shows factors[6].
void TCalibrationPagePanels::MakeCalFactorsGrid(const TAnalogInputCorrections& factors) {
    for (int r = 1; r < FactorRows; ++r) {
        const auto texts = factorRowTexts(factors[r - 1]);
        SetCell(sgAdjustmentFactors, r, 2, QString::fromStdString(texts[0]));
        SetCell(sgAdjustmentFactors, r, 3, QString::fromStdString(texts[1]));
    }
}

QString TCalibrationPagePanels::FactorCell(int row, int column) const {
    // item() returns null for a cell outside the grid or never filled; such a cell reads as an
    // empty string.
    const auto* item = sgAdjustmentFactors->item(row, column);
    return item ? item->text() : QString();
}

bool TCalibrationPagePanels::OperatorNamed() const {
    // A name made only of spaces counts as no name.
    return !leOperatorName->text().trimmed().isEmpty();
}

bool TCalibrationPagePanels::PrinterSelected() const {
    // The index is -1 while nothing is chosen or the list is empty.
    return cmbPrinters->currentIndex() >= 0;
}

// Refills the list and selects the earlier printer by its exact name. If B was chosen and the new
// list is C, B, index 1 is selected; if the new list is only C, indexOf gives -1 and nothing is.
// That last step is needed because a combo box selects its first item by itself when an empty list
// is filled. Listeners to the index can see these passing changes.
void TCalibrationPagePanels::SetPrinters(const QStringList& printers) {
    // Must be read before clear(), which empties the current text.
    const QString current = cmbPrinters->currentText();
    cmbPrinters->clear();
    cmbPrinters->addItems(printers);
    // Nothing is chosen for the operator; a refill keeps their choice.
    cmbPrinters->setCurrentIndex(printers.indexOf(current));
}

} // namespace pyralo
