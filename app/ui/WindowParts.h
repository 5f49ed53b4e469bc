// The main window's parts that its first frame does not show: the CALIBRATION
// page with the calibration station behind it, the COMPARISON page and the
// download flow with its explorer windows, the HISTORY window. The window makes each on first use
// through IWindowParts, and talks to them only through these interfaces, so the
// libraries they need (the chart, printing, the meter's network link, the
// certificate's) are loaded when one is first used, not at start.
#pragma once

#include "AgilentMeters.h"
#include "Allowances.h"
#include "FactorySettingsText.h"
#include "QvTypes.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace pyralo {

class ICalibrationCertificate;
class IUserDialogs;
class TAgilentHandler;
class TCalibrationWindowFlow;
class TCommsData;
class TComparisonPage;
class TGeneratorPanel;
class TGlobalData;
class TMeterPanel;
class TSimulatedInstrument;
class TVGData;
class THistoryWindow;
struct TDownloadHooks;
struct TExploreContext;
struct THistoryHooks;

// Where the settings file keeps the serial number of the meter used last.
inline constexpr char CalibrationSection[] = "Calibration";
inline constexpr char MultimeterKey[] = "Multimeter";

// What the CALIBRATION page is made from; everything referenced outlives it.
struct TStationContext {
    TCommsData* Link = nullptr;
    TVGData* Generator = nullptr;
    IUserDialogs* Dialogs = nullptr;
    // The settings (the meter used last, the laboratory); may be null.
    TGlobalData* GlobalData = nullptr;
    // The configured multimeters: Meters when set, else "Agilent.ini" in
    // MetersFolder, the administrator's folder when that is empty.
    QString MetersFolder;
    std::optional<TAgilentList> Meters;
    // The installed printers and the certificate maker; the defaults when unset.
    std::function<QStringList()> Printers;
    std::shared_ptr<ICalibrationCertificate> Certificate;
    std::function<void()> SetAllowances;
    // Whether an instrument transaction is outstanding.
    std::function<bool()> Busy;
    // The folder the certificate's files go to.
    std::function<QString()> RegistrationsFolder;
    // The factory-settings editor's "store".
    std::function<void()> StoreFactorySettings;
    // The page's parent.
    QWidget* PageParent = nullptr;
};

// The CALIBRATION page and what works behind it: the reference multimeter's
// thread, the station's panels, the calibration and its certificate.
class ICalibrationStationPage {
public:
    virtual ~ICalibrationStationPage() = default;

    // The page (a scroll area, a child of the context's PageParent), made with this object.
    virtual QWidget* Page() = 0;

    // From the main window.
    virtual void SetReadoutTexts(const QString& text) = 0;
    virtual void NewPyraloData(const TAnalogInputSample& sample) = 0;
    virtual void LinkStateChanged(bool connected) = 0;
    // False: the operator keeps the calibration running (and the window).
    virtual bool WindowClosing() = 0;
    virtual bool Running() const = 0;
    // The page's part of the enabling conditions.
    virtual void AddConditions(TAllowanceConditions& conditions) const = 0;
    // The factory-settings editor's three boxes.
    virtual void ShowFactorySettings(const TFactorySettingsTexts& texts) = 0;
    virtual TFactorySettingsTexts FactorySettings() const = 0;
    // The calibration ends here (before the generator goes); the meter's
    // thread stops when this object is destroyed.
    virtual void EndCalibration() = 0;

    // The objects behind the page, for the window's accessors.
    virtual TCalibrationWindowFlow& Flow() = 0;
    virtual TAgilentHandler& Meter() = 0;
    virtual TMeterPanel& MeterPanel() = 0;
    virtual TGeneratorPanel& GeneratorPanel() = 0;
};

// "DOWNLOAD", "Open download..." and the download's "Cancel".
class IDownloads {
public:
    virtual ~IDownloads() = default;
    virtual void DownloadClick() = 0;
    virtual void OpenDownloadClick() = 0;
    virtual void CancelClick() = 0;
    virtual void CancelForClose() = 0;
    virtual bool Downloading() const = 0;
    // Files already chosen (dropped on the window, a download of the station
    // records): one explorer, several of one instrument merged.
    virtual void OpenDownloadFiles(const QStringList& files) = 0;
};

// Demo mode's bench (its simulators live as long as Bench) and how to reach it.
struct TDemoBenchParts {
    std::unique_ptr<QObject> Bench;
    TAgilentList Meters;
    QString GeneratorSpec;
    QString GeneratorSocket;
};

class IWindowParts {
public:
    virtual ~IWindowParts() = default;
    virtual std::unique_ptr<ICalibrationStationPage>
    CreateCalibrationStationPage(TStationContext context) = 0;
    // The COMPARISON page; showPage brings it to the front.
    virtual QWidget* CreateComparisonPage(std::function<TCommsData&()> comms, IUserDialogs& dialogs,
                                          std::function<void()> showPage, QWidget* parent) = 0;
    virtual TComparisonPage* AsComparisonPage(QWidget* page) = 0;
    // "COMPARISON": reads the comparison and shows it on the page.
    virtual void ComparisonClick(QWidget* page) = 0;
    virtual std::unique_ptr<IDownloads> CreateDownloads(TCommsData& comms, TExploreContext context,
                                                        TDownloadHooks hooks) = 0;
    // Demo mode's calibration bench around the simulated instrument (may be
    // null); throws when a simulator cannot start.
    virtual TDemoBenchParts CreateDemoBench(TSimulatedInstrument* instrument) = 0;
    // The station records' HISTORY window (a top-level child of parent) over
    // the records file at recordsPath.
    virtual QWidget* CreateHistoryWindow(const QString& recordsPath,
                                         std::shared_ptr<IUserDialogs> dialogs, THistoryHooks hooks,
                                         QWidget* parent) = 0;
    virtual THistoryWindow* AsHistoryWindow(QWidget* window) = 0;
    // Reads the records again (HISTORY pressed while the window is open).
    virtual void ReloadHistory(QWidget* window) = 0;
};

// The parts built into the calling program (tests, tools); the program itself
// loads them from its module (WindowPartsModule.h).
IWindowParts& LinkedWindowParts();

} // namespace pyralo
