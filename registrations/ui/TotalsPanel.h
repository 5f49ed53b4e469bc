// The data explorer's totals: per hour, day or month of the registrations plotted,
// as a table and as bars, with their export. The explorer hands it what it plots
// (SetRegistrations) and asks it whether exports take the totals (ExportedPer).
#pragma once

#include "ExploreDialogs.h"
#include "Totals.h"
#include "TotalsTableModel.h"

#include <QColor>
#include <QLocale>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QCustomPlot;
class QLabel;
class QPushButton;
class QRadioButton;
class QTableView;

namespace pyralo {

struct TTotalsPanelContext {
    std::shared_ptr<IExploreDialogs> Dialogs;
    // Where "Export totals..." starts; the dialog's own default when not given.
    std::function<QString()> Folder;
    // The colour of the preferences button of that name, as the plot takes it: a
    // channel's bars take its average's colour. The plot's defaults when not given.
    std::function<QColor(const QString& ColourButton)> SeriesColour;
};

class TTotalsPanel : public QWidget {
    Q_OBJECT
public:
    explicit TTotalsPanel(TTotalsPanelContext Context, QWidget* parent = nullptr);
    ~TTotalsPanel() override;

    // The registrations plotted now; table and bars follow them (once shown again
    // while the panel is hidden: nothing is computed for a panel nobody sees).
    void SetRegistrations(std::vector<const TMeasurementSerie*> Series);
    TTotalsPeriod Per() const { return FTotals.Per; }
    void SetPer(TTotalsPeriod Per);
    const TTotals& Totals() const { return FTotals; }
    // The user's choice to see the panel.
    void SetShown(bool Shown);
    bool Shown() const { return FShown; }
    // How many times the totals were worked out, for watching that a hidden panel
    // costs nothing.
    int Recomputed() const { return FRecomputed; }
    // The period exports add their totals for, or nothing when they add none
    // (always nothing while the panel is hidden).
    std::optional<TTotalsPeriod> ExportedPer() const;
    void SetLocale(const QLocale& Locale);
    void btnExportTotalsClick();
    // Tab goes from After through the panel's controls on to Before.
    void PlaceInTabOrder(QWidget* After, QWidget* Before);

    QRadioButton* rbHour = nullptr;
    QRadioButton* rbDay = nullptr;
    QRadioButton* rbMonth = nullptr;
    QTableView* tvTotals = nullptr;
    QCustomPlot* BarChart = nullptr;
    QLabel* lblTotalsNotes = nullptr;
    QCheckBox* cbTotalsInExport = nullptr;
    QPushButton* btnExportTotals = nullptr;

private:
    void Recompute();
    // Each column as wide as its heading and its widest text.
    void FitColumns();
    void FitWidth();
    void ShowBars();
    QColor ColourOf(TSensorType Channel) const;

    TTotalsPanelContext FContext;
    std::vector<const TMeasurementSerie*> FSeries;
    TTotals FTotals;
    TTotalsTableModel* FModel = nullptr;
    bool FShown = true;
    bool FStale = false; // registrations or period changed while hidden
    int FRecomputed = 0;
};

} // namespace pyralo
