// The main window: command buttons on the left, the instrument pages on the right,
// busy and progress bars and a two-panel status bar below. Thin: the connection
// flow and the enabling rules live in TConnectionFlow and AllowanceRules.
#pragma once

#include "AgilentMeters.h"
#include "Allowances.h"
#include "HidDevices.h"
#include "ConnectionFlow.h"
#include "SerialDeviceEnumerator.h"
#include "ServiceLevel.h"
#include "dmGlobalData.h"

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
class TCalibrationPagePanels;
class TCalibrationWindowFlow;
class TCommsData;
class TComparisonPage;
class TDownloadFlow;
class TFirmwareUpdateFlow;
class TGeneratorPanel;
class THistoryWindow;
class TMemoryPanel;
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
};

// Asked when the window is closed while a download runs.
inline const QString DownloadRunningQuestion =
    QStringLiteral("A download is running. Stop it, keep what has arrived, and close the program?");

// Asked when the window is closed, or EXIT pressed, while a firmware upload runs.
inline const QString UploadRunningQuestion = QStringLiteral(
    "A firmware upload is running. Stop it, tell the PYRALO to discard what it received, and close the program?");

// Where the settings file keeps the serial number of the meter used last.
inline constexpr char CalibrationSection[] = "Calibration";
inline constexpr char MultimeterKey[] = "Multimeter";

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
    TSetupForm& SetupForm() { return *FSetupForm; }
    TConnectionFlow& Flow() { return *FFlow; }
    IUserDialogs& Dialogs() { return *FDialogs; }
    TAgilentHandler& AgilentHandler() { return *FAgilentHandler; }
    TVGData& VGData() { return *FVGData; }
    TMeterPanel& MeterPanel() { return *FMeterPanel; }
    TGeneratorPanel& GeneratorPanel() { return *FGeneratorPanel; }
    TCalibrationWindowFlow& CalibrationFlow() { return *FCalibrationFlow; }
    TServicelevel Service() const { return FService; }
    QString StatusText(int panel) const;

    void SetAllowances() override;

    // What leaving by "EXIT" and clicking the logo do; replaceable for tests.
    std::function<void()> Quit;
    std::function<void(const QUrl&)> OpenUrl;

    QLabel* lblVersion = nullptr;
    // Says the cable was pulled out, above the pages; hidden while the cable is in.
    QLabel* lblCableBanner = nullptr;
    // Percent, bytes, rate and time left beside the download bar.
    QLabel* lblDownloadProgress = nullptr;
    QTabWidget* PageControl = nullptr;
    QWidget* tsPyralo = nullptr;
    QWidget* CompareSheet = nullptr;
    QWidget* tsSensors = nullptr;
    QWidget* tsCalibratePyralo = nullptr;
    TSensorsPage* SensorsPage() const { return FSensorsPage; }
    // The station records' window, once HISTORY opened it.
    THistoryWindow* HistoryWindow() const { return FHistoryWindow; }
    TComparisonPage* ComparisonPage() const { return FComparisonPage; }
    QProgressBar* CommsDownloadProgressBar = nullptr;
    QProgressBar* CommsProgressBar = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    // .pyralo files dropped here open as "Open download..." opens them.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void BuildWindow();
    QWidget* BuildTopPanel();
    QWidget* BuildCommandColumn();
    QWidget* BuildPyraloPage();
    QWidget* BuildComparisonPage();
    QWidget* BuildSensorsPage();
    QWidget* BuildCalibrationPage();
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
    THistoryWindow* FHistoryWindow = nullptr;
    QLabel* lblCalibrationDue = nullptr;

    // Shared with the download flow and the explorer windows it opens.
    std::shared_ptr<IUserDialogs> FDialogs;
    std::unique_ptr<TCommsData> FCommsData;
    std::unique_ptr<TConnectionFlow> FFlow;
    std::unique_ptr<TGlobalData> FGlobalData;
    std::unique_ptr<TSetupForm> FSetupForm;
    // "DOWNLOAD" and "Open download..." (registrations/ui).
    std::unique_ptr<TDownloadFlow> FDownloadFlow;
    QPushButton* btnCancelDownload = nullptr;
    void CreateDownloadFlow();
    // The preferences' registrations folder, or the default one they show when empty.
    QString RegistrationsFolderInEffect() const;
    // "UPDATE PYRALO FIRMWARE" (FirmwareUpdateFlow).
    std::unique_ptr<TFirmwareUpdateFlow> FFirmwareFlow;
    // The reference multimeter's thread and the voltage generator, with their panels.
    void CreateCalibrationStation(TMainFormOptions& options);
    std::unique_ptr<TAgilentHandler> FAgilentHandler;
    std::unique_ptr<TVGData> FVGData;
    TMeterPanel* FMeterPanel = nullptr;
    TGeneratorPanel* FGeneratorPanel = nullptr;
    QVBoxLayout* FStationLayout = nullptr;
    // The calibration's controls on the CALIBRATION page and what drives them.
    TCalibrationPagePanels* FCalibrationPanels = nullptr;
    std::unique_ptr<TCalibrationWindowFlow> FCalibrationFlow;
    std::shared_ptr<ICalibrationCertificate> FCertificate;
    TServicelevel FService = slUser;
    // The SENSORS and COMPARISON pages, children of the page control.
    TSensorsPage* FSensorsPage = nullptr;
    TComparisonPage* FComparisonPage = nullptr;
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
    QLineEdit* edPyraloSerialNumberEdit = nullptr;
    QLineEdit* edPyraloDeviceNameEdit = nullptr;
    QLineEdit* edPyraloHWVersionEdit = nullptr;
    // The memory's fill level and the erase-after-download choice, on the PYRALO page.
    TMemoryPanel* FMemoryPanel = nullptr;
    QLabel* lblPyraloRawCounts = nullptr;
    QLabel* lblPyraloCalibrateduV = nullptr;
};

} // namespace pyralo
