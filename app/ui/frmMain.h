// The main window: command buttons on the left, the instrument pages on the right,
// busy and progress bars and a two-panel status bar below. Thin: the connection
// flow and the enabling rules live in TConnectionFlow and AllowanceRules.
#pragma once

#include "AgilentMeters.h"
#include "Allowances.h"
#include "ConnectionFlow.h"
#include "dmGlobalData.h"
#include "HidDevices.h"
#include "SerialDeviceEnumerator.h"
#include "ServiceLevel.h"
#include "WindowParts.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QCommandLinkButton;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QVBoxLayout;
class QWidget;

namespace pyralo {

class ICalibrationCertificate;
class TAgilentHandler;
class TCalibrationWindowFlow;
class TCommsData;
class TComparisonPage;
class TFirmwareUpdateFlow;
class TGeneratorPanel;
class THistoryWindow;
class TMemoryPanel;
class TLazyPage;
class TMeterPanel;
class TSensorsPage;
class TSetupForm;
class TVGData;
class TWindowFitter;

struct TMainFormOptions {
    // Where the cable watch looks for serial devices; the system's when empty.
    std::unique_ptr<ISerialDeviceEnumerator> Enumerator;
    // Message boxes and the port dialog when empty.
    std::unique_ptr<IUserDialogs> Dialogs;
    // The user's and the administrator's settings files when empty.
    std::unique_ptr<TGlobalData> GlobalData;
    // The configured multimeters: "Agilent.ini" in this folder, the administrator's
    // (SystemConfigPath()) when empty; Meters replaces the file (the demo bench).
    QString MetersFolder;
    std::optional<TAgilentList> Meters;
    // The voltage generator: GeneratorTransportSpec() when unset, and the HID
    // devices watched for it (the system's, or the socket's for "unix:").
    std::optional<QString> GeneratorSpec;
    std::unique_ptr<IHidEnumerator> HidEnumerator;
    // The installed printers for the calibration certificate (CUPS when unset),
    // and who makes the certificate (the certificate library when unset).
    std::function<QStringList()> Printers;
    std::shared_ptr<ICalibrationCertificate> Certificate;
    // The pages and flows made on first use; the program's module when null.
    IWindowParts* Parts = nullptr;
    // Whether the station's records go to the lab's database named in the
    // administrator's file; not in the demo, whose instrument is simulated.
    bool PushRecords = true;
};

// Asked when the window is closed while a download runs.
inline const QString DownloadRunningQuestion =
    QStringLiteral("A download is running. Stop it, keep what has arrived, and close the program?");

// Asked when the window is closed, or EXIT pressed, while a firmware upload runs.
inline const QString UploadRunningQuestion =
    QStringLiteral("A firmware upload is running. Stop it, tell the PYRALO to discard what it "
                   "received, and close the program?");

// Web address the logo opens when the settings file names none
// (section "MainForm", key "WebAddress").
inline constexpr char DefaultWebAddress[] = "https://www.tolvik.com";

class TMainForm : public QMainWindow, private IConnectionView {
    Q_OBJECT
public:
    explicit TMainForm(TMainFormOptions options = {}, QWidget* parent = nullptr);
    ~TMainForm() override;

    TCommsData& CommsData() { return *FCommsData; }
    TGlobalData& GlobalData() { return *FGlobalData; }
    // The preferences dialog, made when first shown or first read from.
    TSetupForm& SetupForm();
    TConnectionFlow& Flow() { return *FFlow; }
    IUserDialogs& Dialogs() { return *FDialogs; }
    TVGData& VGData() { return *FVGData; }
    // The CALIBRATION page's objects; they exist once the page has been shown
    // (std::logic_error before).
    TAgilentHandler& AgilentHandler() { return Station().Meter(); }
    TMeterPanel& MeterPanel() { return Station().MeterPanel(); }
    TGeneratorPanel& GeneratorPanel() { return Station().GeneratorPanel(); }
    TCalibrationWindowFlow& CalibrationFlow() { return Station().Flow(); }
    TServicelevel Service() const { return FService; }
    QString StatusText(int panel) const;

    void SetAllowances() override;

    // What leaving by "EXIT" and clicking the logo do; replaceable for tests.
    std::function<void()> Quit;
    // A signal (SIGTERM at logout or shutdown, Ctrl-C in a terminal): nobody may
    // be there to answer, so nothing is asked. A running download or firmware
    // upload stops as if cancelled (a download keeps what arrived, an upload tells
    // the PYRALO to discard what it got) and the program ends once it has;
    // otherwise Leave is called at once, and a calibration ends with the window
    // (generator output off, instrument out of calibration mode).
    void StopForSignal(const std::function<void()>& Leave);
    std::function<void(const QUrl&)> OpenUrl;

    QLabel* lblVersion = nullptr;
    // Says the cable was pulled out, above the pages; hidden while the cable is in.
    QLabel* lblCableBanner = nullptr;
    // Percent, bytes, rate and time left beside the download bar.
    QLabel* lblDownloadProgress = nullptr;
    QTabWidget* PageControl = nullptr;
    // Every page but PYRALO is built the first time it is shown (TLazyPage).
    QWidget* tsPyralo = nullptr;
    QWidget* CompareSheet = nullptr;
    QWidget* tsSensors = nullptr;
    QWidget* tsCalibratePyralo = nullptr;
    // Null until their page has been shown.
    TSensorsPage* SensorsPage() const { return FSensorsPage; }
    // The station records' window, once HISTORY opened it.
    THistoryWindow* HistoryWindow() {
        return FHistoryWindow ? Parts().AsHistoryWindow(FHistoryWindow) : nullptr;
    }
    TComparisonPage* ComparisonPage() {
        return FComparisonPage ? Parts().AsComparisonPage(FComparisonPage) : nullptr;
    }
    QProgressBar* CommsDownloadProgressBar = nullptr;
    QProgressBar* CommsProgressBar = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    // .pyralo files dropped here open as "Open download..." opens them.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildWindow();
    QWidget* BuildTopPanel();
    QWidget* BuildCommandColumn();
    QWidget* BuildPyraloPage();
    QWidget* BuildComparisonPage();
    QWidget* BuildSensorsPage();
    QWidget* BuildCalibrationPage();
    // A page made from the window parts, or one that says why it could not be.
    QWidget* PartPage(const std::function<QWidget*()>& build);
    // The watches of the generator and the cable, started once the window is shown.
    void StartWatches();
    bool FWatchesStarted = false;
    ICalibrationStationPage& Station();
    TSensorsPage& EnsureSensorsPage();
    QWidget* EnsureComparisonPage();
    IDownloads& Downloads();
    IWindowParts& Parts();
    QCommandLinkButton* CommandButton(const char* name, const char* caption);
    QLineEdit* ReadOnlyBox(const char* name);
    void ApplyAllowance(const TAllowance& allowance);
    bool FormCloseQuery();
    QUrl WebAddress() const;

    // IConnectionView
    void SetStatusText(int panel, const QString& text) override;
    void ShowCableBanner(const QString& text) override;
    void FitStatusPanel();
    void ShowIdentity(const TIdentity& identity) override;
    void ShowCalibrationDate(const QString& text) override;
    void ShowCalibrationDue(const QString& serial, const QDate& reported) override;
    void ClearIdentity() override;
    TFactorySettingsTexts FactorySettingsEditorTexts() const override;
    void ShowPyraloPage() override;
    void SetReadoutTexts(const QString& text) override;
    void LoadSensorTable() override;
    void CloseSensorTable() override;
    void SetBusyMarquee(bool busy) override;
    void ShowMemoryFill(std::optional<uint32_t> Filled) override;
    static void StopStyleAnimations(QWidget* widget);
    void ShowProgress(bool download, uint32_t progress, uint32_t maxProgress, bool error) override;
    void NewPyraloData(const TAnalogInputSample& sample) override;

    void btnDownloadClick();
    void btnFirmwareUpdateClick();
    // "HISTORY" and the calibration-due notice (frmMainRecords.cpp).
    void HistoryClick();
    QWidget* FHistoryWindow = nullptr; // made by the window parts
    QLabel* lblCalibrationDue = nullptr;

    // Shared with the download flow and the explorer windows it opens.
    std::shared_ptr<IUserDialogs> FDialogs;
    std::unique_ptr<TCommsData> FCommsData;
    std::unique_ptr<TConnectionFlow> FFlow;
    std::unique_ptr<TGlobalData> FGlobalData;
    std::unique_ptr<TSetupForm> FSetupForm;
    IWindowParts* FParts = nullptr;
    // "DOWNLOAD" and "Open download..." (registrations/ui), made on first use.
    std::unique_ptr<IDownloads> FDownloads;
    QPushButton* btnCancelDownload = nullptr;
    // The preferences' registrations folder, or the default one they show when empty.
    QString RegistrationsFolderInEffect();
    // "UPDATE PYRALO FIRMWARE" (FirmwareUpdateFlow).
    std::unique_ptr<TFirmwareUpdateFlow> FFirmwareFlow;
    // The voltage generator (watched from the start); the reference multimeter,
    // the calibration and their panels come with the CALIBRATION page.
    void CreateGenerator(TMainFormOptions& options);
    std::unique_ptr<TVGData> FVGData;
    TStationContext FStationContext;
    std::unique_ptr<ICalibrationStationPage> FStation;
    // What the CALIBRATION page shows once it is built.
    QString FReadoutText = QStringLiteral("Disconnected");
    TFactorySettingsTexts FFactoryTexts;
    TServicelevel FService = slUser;
    // The SENSORS and COMPARISON pages, children of the page control.
    TSensorsPage* FSensorsPage = nullptr;
    QWidget* FComparisonPage = nullptr;
    // Closing was confirmed during a download: the program ends once it stopped.
    bool FCloseAfterDownload = false;
    // Closing (or EXIT, which saves nothing) was confirmed during a firmware upload
    // or, for EXIT, a download: the program ends once the transfer stopped.
    bool FCloseAfterUpload = false;
    bool FQuitAfterTransfer = false;
    void ExitClick();
    // Asks whether to stop a running transfer; true when the user agreed and it was
    // told to stop. False when nothing runs or the user declined.
    bool StopTransferToLeave();
    bool TransferRunning() const;
    // After a transfer: ends the program when EXIT or the close box asked for it.
    void LeaveIfAsked(bool& closeAfter);

    // Keeps the window on its screen and knows its normal place (a child).
    TWindowFitter* FWindowFitter = nullptr;
    QLabel* FStatusPanels[2] = {nullptr, nullptr};
    QElapsedTimer FDownloadTimer;
    QLineEdit* edPyraloSerialNumber = nullptr;
    QLineEdit* edPyraloDeviceName = nullptr;
    QLineEdit* edHWVersion = nullptr;
    QLineEdit* edFWVersion = nullptr;
    QLineEdit* edLastCalDate = nullptr;
    // The memory's fill level and the erase-after-download choice, on the PYRALO page.
    TMemoryPanel* FMemoryPanel = nullptr;
};

} // namespace pyralo
