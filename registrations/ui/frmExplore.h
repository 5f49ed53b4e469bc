// The data explorer: the registrations of one download, listed by start time and
// plotted as min/avg/max step lines per channel, with export to CSV or a workbook.
// One window per download; it owns its decoded data and frees itself when closed.
//
// Beyond the plain chart: the mouse wheel zooms the time axis, dragging pans it
// inside the data, a rectangle dragged with the right button (or Shift and the
// left) zooms to it, a double click resets the view; the views gone through can
// be gone back and forward through, ranges typed, the plot copied, and two
// cursors A and B sum up what lies between them. The step lines are decimated
// per pixel column of the visible range, so a year of data stays quick.
#pragma once

#include "ClockReading.h"
#include "ExploreCursors.h"
#include "ExploreDialogs.h"
#include "ExplorerData.h"
#include "ExplorerSeries.h"
#include "ExplorerTimeline.h"
#include "ExploreRules.h"
#include "RegistrationExport.h"
#include "RegistrationsTable.h"
#include "StepDecimation.h"
#include "ZoomHistory.h"

#include <QColor>
#include <QDate>
#include <QDialog>
#include <QElapsedTimer>
#include <QFuture>
#include <QLocale>
#include <QPoint>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QCPAxis;
class QCPGraph;
class QCPItemRect;
class QCPItemStraightLine;
class QCPItemText;
class QCheckBox;
class QComboBox;
class QCustomPlot;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPushButton;
class QSplitter;
class QToolButton;

namespace pyralo {

class TCursorPanel;
class TGlobalData;
class TTotalsPanel;
struct TAxisRanges;
class TWindowFitter;
struct TPlotSheet;

struct TExploreContext {
    // Window geometry store; none keeps the built-in size.
    TGlobalData* GlobalData = nullptr;
    // Colour of the preferences button of that name; black when not given.
    std::function<QColor(const QString& ColourButton)> SeriesColour;
    // The preferences' default registrations folder.
    std::function<QString()> RegistrationsFolder;
    // Message boxes and file dialogs on this window when not given.
    std::shared_ptr<IExploreDialogs> Dialogs;
    // Opens downloads in an explorer of their own (dropped files, the recent
    // list); none: the window takes no files.
    std::function<void(const QStringList& Files)> OpenDownloads;
    // The recent downloads offered, newest first, and a word about the list.
    std::function<std::pair<QStringList, QString>()> RecentDownloads;
};

// Plot keys are seconds since 1970 of the wall-clock time, shown as UTC, so the
// instrument's local times are drawn without daylight-saving jumps.
double PlotKey(TDateTime Value);
TDateTime PlotKeyToDateTime(double Key);

class TExploreForm : public QDialog {
    Q_OBJECT
public:
    explicit TExploreForm(TExploreContext Context, QWidget* parent = nullptr);
    ~TExploreForm() override;

    // Decodes, lists and plots the registrations; what the download skipped and the
    // decoder could not use is shown at the top of the window (no box).
    void SetData(TRegistrations&& D, const QStringList& Skipped = {});
    // The same with the data already prepared (on a worker thread, say).
    void SetData(TExplorerData&& Data, const QStringList& Skipped = {});
    // As SetData, with the registrations whose download was cut off in them
    // (one flag per registration; the rest are whole).
    void SetData(TExplorerData&& Data, const QStringList& Skipped, const std::vector<bool>& CutOff);

    QString PyraloSerial() const { return FPyraloSerial; }
    void SetPyraloSerial(const QString& Value) { FPyraloSerial = Value; }
    QString PyraloCalibrated() const { return FPyraloCalibrated; }
    void SetPyraloCalibrated(const QString& Value) { FPyraloCalibrated = Value; }

    const TParser& Parser() const { return FParser; }
    bool UnsavedData() const { return FUnsavedData.Unsaved(); }
    // An export is writing the data: the window takes no input and cannot close.
    bool Exporting() const { return FExporting; }
    // Data that is already kept in a file: closing asks nothing.
    void MarkSaved() { FUnsavedData.Saved(); }
    // The download was cut off: the last registration's line says it is partial.
    void MarkLastPartial();
    // What opening several downloads together left out, in the line at the top.
    void SetMergeNotes(const QStringList& Notes);
    // The registrations the window plots (those selected in the table), by their
    // position in Parser().MeasurementSeries(), in that order.
    std::vector<size_t> SelectedRegistrations() const;
    // Selects these registrations in the table, and so plots them.
    void SelectRegistrations(const std::vector<size_t>& Registrations);
    // The rows an export of the visible range holds: times from the first whole
    // second in view to the last; nothing while nothing is plotted.
    std::optional<std::pair<TWallSeconds, TWallSeconds>> VisibleRowRange() const;
    // What the export of Options writes.
    TExportSelection ExportSelectionFor(const TExportOptions& Options) const;
    // The day the registrations were downloaded: the export suggests a file
    // named after it (today when not given).
    void SetDownloadDate(const QDate& Date) { FDownloadDate = Date; }
    // The clocks read at the download's start (frmExploreClock.cpp): the offset is
    // said under the plot and the export dialog offers to move its times onto the
    // PC's clock.
    // None: the download holds no reading.
    void SetClockReading(const std::optional<TClockReading>& Clock);
    // The instrument's clock minus the PC's at the download; none when not known.
    std::optional<int64_t> ClockOffset() const { return FClockOffset; }
    // What an export with these options writes besides the data: the clock's
    // shift when asked for, the totals when their panel asks for them.
    TExportSettings ExportSettingsFor(const TExportOptions& Options) const;

    void PlotData();
    void lbRegistrationsClick();
    void cbYAxisClick();
    void btnExportClick();
    void btnSavePlotClick();
    void btnCloseClick();
    // The plotted registrations whole in time, the Y-axis choice on the value axes.
    void ResetView();
    // The time range shown; clamped to the plotted registration.
    void SetVisibleRange(double Lo, double Hi);
    // The keyboard's zoom and pan: Factor below 1 zooms in; Shift moves by
    // fractions of the visible width.
    void ZoomBy(double Factor);
    void PanBy(double Fraction);

    QCPGraph* Series(size_t Index) const { return FSeries[Index]; }
    // Memory taken by the block extremes of all registrations.
    size_t PyramidBytes() const;
    // The series' line in the legend (check box = shown).
    QListWidgetItem* LegendItem(size_t Index) const { return FLegendItems[Index]; }
    // The cursor read-out for a plot key (what moving the mouse there shows).
    QString CursorText(double Key) const;
    // The read-out and the cursor line at the step under Key; nothing clears them.
    void ShowCursorAt(std::optional<double> Key);
    // The keyboard's cursor: Steps time steps on (back when negative), from the
    // cursor, or from the middle of the view when there is none yet.
    void MoveCursorBy(int Steps);
    // Shows or hides every recorded series of Channel; of all channels when none.
    void SetSeriesShown(std::optional<TSensorType> Channel, bool Shown);
    // Shows the recorded series of Channel and hides all others.
    void ShowOnly(TSensorType Channel);
    // The legend's menu for the line of Item (whole sensor, all series); the
    // caller owns it.
    QMenu* LegendMenu(QListWidgetItem* Item);

    // Cursors A and B (frmExploreCursors.cpp). Placed on the step under Key; without
    // one on the read-out's step, else on the step nearest the middle of the view;
    // the one placed becomes the active one.
    void PlaceCursor(TCursorId Id, std::optional<double> Key = std::nullopt);
    void SwitchActiveCursor();
    // The active cursor Steps time steps on (back when negative); the view follows.
    void MoveActiveCursor(long Steps);
    void RemoveCursors();
    const TExploreCursors& Cursors() const { return FCursors; }
    // The views gone through (frmExploreView.cpp): Alt+Left, Alt+Right.
    void ZoomBack();
    void ZoomForward();
    const TZoomHistory& ZoomHistory() const { return FZoomHistory; }
    // Opens the dialog for typed time and value ranges; it applies them on OK.
    void ShowAxisRangesDialog();
    void ApplyAxisRanges(const TAxisRanges& Ranges);
    // Shows or hides the totals beside the plot, as the "Totals" button does, and
    // keeps the choice for the next explorer (frmExploreTotals.cpp).
    void SetTotalsShown(bool Shown);
    // The plot as an image on the clipboard (Ctrl+C on the plot).
    void CopyPlot();
    // The plot's menu (views, ranges, copy, cursors) for the plot key At (the
    // pointer's; none from the keyboard); the caller owns it.
    QMenu* PlotMenu(std::optional<double> At);

    QCustomPlot* Chart = nullptr;
    QListWidget* Legend = nullptr;
    TRegistrationsTable* lbRegistrations = nullptr;
    // The recent downloads, to open one in an explorer of its own.
    QToolButton* btnRecent = nullptr;
    // The plot above, the registrations table below.
    QSplitter* ChartSplitter = nullptr;
    QComboBox* cbYAxis = nullptr;
    QPushButton* btnExport = nullptr;
    QPushButton* btnSavePlot = nullptr;
    QPushButton* btnClose = nullptr;
    // The read-out of the step under the cursor, on a line of its own.
    QLabel* lblCursor = nullptr;
    // The vertical line at the read-out's time; hidden without a read-out.
    QCPItemStraightLine* CursorLine = nullptr;
    // The crosshair's horizontal line at the pointer and the values there; hidden
    // while the pointer is off the plot.
    QCPItemStraightLine* CrosshairLine = nullptr;
    QCPItemText* CrosshairLabel = nullptr;
    // Cursors A and B (index 0 and 1), each a line with its letter at the top, and
    // the band over the steps counted between them.
    std::array<QCPItemStraightLine*, 2> CursorLines{};
    std::array<QCPItemText*, 2> CursorLabels{};
    QCPItemRect* CursorBand = nullptr;
    // What lies between A and B, beside the registrations; hidden without cursors.
    TCursorPanel* CursorPanel = nullptr;
    // The history of views, and the menu of the plot's tools.
    QToolButton* btnZoomBack = nullptr;
    QToolButton* btnZoomForward = nullptr;
    QToolButton* btnPlotMenu = nullptr;
    // The clock offset at the download, and the export's choice to take it off.
    QLabel* lblClockOffset = nullptr;
    // What of the data could not be used, shown in the window rather than in a box
    // that would come back each time the download is opened.
    QLabel* lblDataWarnings = nullptr;
    // Totals per hour, day or month of what is plotted, beside the plot, and the
    // button that shows and hides them.
    TTotalsPanel* Totals = nullptr;
    QToolButton* btnTotals = nullptr;
    // The registrations table and, once cursors are placed, their panel beside it.
    QSplitter* TableSplitter = nullptr;
    // The pulse count's own value axis, right of the temperature's.
    QCPAxis* PulseAxis = nullptr;
    // Decides the paper of a saved PDF (A4 or Letter).
    QLocale PlotLocale = QLocale::system();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void reject() override;

private:
    void ShowDataWarnings(const QString& warnings);
    void BuildWindow();
    void BuildChart();
    void BuildClockControls();
    void BuildTotalsToggle();
    void RecallTotalsShown();
    void AddTotalsEntry(QMenu& Menu);
    // The registrations table as wide as its texts once the cursor panel shows
    // beside it, as far as the panel keeps room for its own.
    void ShareTableRow();
    int SideColumnWidth() const;
    void FormCreate();
    bool FormCloseQuery();
    void FormClose();
    // The first plotted registration (what a saved plot is titled after).
    const TMeasurementSerie* SelectedSerie() const;
    const TMeasurementSerie& SerieOf(const TTimelinePart& Part) const;
    // The plot key in the middle of the cursor's step.
    double CursorKey() const;
    void FillRecentMenu();
    void RefreshSeriesData();
    void ApplyValueAxes();
    void LegendItemChanged(QListWidgetItem* item);
    void RangeChanged();
    // SetVisibleRange without the replot.
    void ShowVisibleRange(double Lo, double Hi);
    void ZoomToRect(const QRect& pixels);
    void MousePressed(QMouseEvent* event);
    void MouseMoved(QMouseEvent* event);
    void ShowCursorText(const QString& Text);
    void ElideCursorText();
    void BuildCrosshair();
    void ShowCrosshair(const QPointF& Pixel);
    void HideCrosshair();
    // The crosshair and the read-out's line follow the pointer: a copied or saved
    // plot leaves them out. Hides them and gives back what was shown.
    std::array<bool, 3> HidePointerItems();
    void RestorePointerItems(const std::array<bool, 3>& Shown);
    void BuildCursorItems();
    // Where a cursor placed at Key stands (see PlaceCursor); none without steps.
    std::optional<TCursorSpot> SpotAt(std::optional<double> Key) const;
    // Draws the cursors and fills their panel.
    void ShowCursors();
    // The steps Page Up and Page Down move the active cursor.
    long StepsInTenthOfView() const;
    // Pans the view to show the time From to Till when it lies outside.
    void FollowIntoView(double From, double Till);
    void BuildPlotTools();
    void FillPlotMenu(QMenu& Menu, std::optional<double> At);
    void ShowPlotMenu(const QPoint& Pixel, std::optional<double> At);
    QPoint PlotMenuPlace() const;
    void MouseReleased(QMouseEvent* event);
    // Events of the chart the window watches; true when taken.
    bool ChartEvent(QEvent* event);
    TViewState ViewNow() const;
    void RestoreView(const TViewState& View);
    // The user brought the view about: an entry of the history (Run: see TZoomHistory).
    void RecordView(int Run = 0);
    // Another set of registrations is plotted.
    void ResetPlotTools();
    void UpdateZoomButtons();
    int NewRun() { return ++FLastRun; }
    int KeyRun(const QKeyEvent* event);
    // A zoom rectangle fixed the value axes: the Y-axis box says so.
    void SetValueZoomed(bool Zoomed);
    void ShowLegendMenu(const QPoint& Position);
    bool LegendKeyPressed(QKeyEvent* event);
    // After series were shown or hidden: axes, read-out and plot follow.
    void SeriesShownChanged();
    IExploreDialogs& Dialogs() { return *FContext.Dialogs; }
    // Writes the file on a worker thread behind a modal busy dialog; the error
    // message, or nothing on success.
    std::optional<QString> ExportInBackground(const QString& FileName,
                                              const TExportSettings& Settings,
                                              const TExportSelection& Selection);
    void WaitForExport();
    // Title, legend and start of what is plotted now, for a saved plot.
    TPlotSheet PlotSheetNow() const;

    TExploreContext FContext;
    // Keeps the window on its screen (a child; none without a geometry store).
    TWindowFitter* FFitter = nullptr;
    TParser FParser;         // read by a running export: changed only when none runs
    QFuture<std::optional<QString>> FExport;
    bool FExporting = false;
    TUnsavedData FUnsavedData;
    QString FPyraloSerial;
    QString FPyraloCalibrated;

    std::array<QCPGraph*, SeriesCount> FSeries{};
    std::array<QListWidgetItem*, SeriesCount> FLegendItems{};
    TExplorerTimeline FTimeline;       // the plotted registrations, in plot keys
    QWidget* FSideColumn = nullptr;    // legend, registrations and Y-axis box
    QString FCursorFullText;           // the read-out before it is shortened to the line
    QStringList FSkipped, FMergeNotes; // for the line at the top
    std::optional<size_t> FCursorStep; // where the read-out and cursor line are:
    size_t FCursorPart = 0;            // that step of this part of the timeline
    QDate FDownloadDate;
    std::optional<int64_t> FClockOffset;
    bool FValueZoomed = false; // a zoom rectangle fixed the value axes
    bool FInRangeChange = false;
    bool FSplitterPlaced = false; // the plot/table line has its first place
    int FColumns = 0;       // pixel columns of the last decimation
    int FRowAtPress = -1;   // registration line current when the mouse went down
    std::vector<size_t> FPlotted;                            // the registrations plotted now
    std::array<std::vector<TPlotPoint>, SeriesCount> FLines; // decimated, reused
    std::vector<TPlotPoint> FPartLine;                       // one registration's, reused
    // Per registration, per active series: block extremes for wide views.
    std::vector<std::array<TStepPyramid, SeriesCount>> FPyramids;
    TExploreCursors FCursors;
    TZoomHistory FZoomHistory;
    // Gestures whose views are one entry of the history: the view following a
    // cursor, a turn of the wheel, a key held down.
    static constexpr int FollowRun = 1;
    int FLastRun = FollowRun;
    int FWheelRun = 0, FKeyRun = 0;
    QElapsedTimer FWheelClock;
    bool FWheelPending = false; // the wheel turned; the chart zooms next
    QPoint FPressPixel;         // where the mouse went down on the plot
};

} // namespace pyralo
