// The main window's side of the instrument link: following the cable, connecting,
// reading the identity, the busy state, unsolicited blocks, the clock and the
// factory settings. The window shows what this class tells it through IConnectionView.
#pragma once

#include "FactorySettingsText.h"
#include "QvTypes.h"
#include "UserDialogs.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace pyralo {

class TCommsData;

struct TIdentity {
    QString SerialNumber;
    QString DeviceName;
    QString HardwareVersion;
    QString FirmwareVersion;
};

class IConnectionView {
public:
    virtual ~IConnectionView() = default;
    // Panel 0: the connection result; panel 1: the cable state.
    virtual void SetStatusText(int panel, const QString& text) = 0;
    // The line above the pages that says the cable is gone; empty hides it.
    virtual void ShowCableBanner(const QString& text) = 0;
    // Fills the identity boxes and the editor's three boxes.
    virtual void ShowIdentity(const TIdentity& identity) = 0;
    virtual void ShowCalibrationDate(const QString& text) = 0;
    // The instrument identified on connecting and the calibration date it
    // reports, for the calibration-due notice; a view may show none.
    virtual void ShowCalibrationDue(const QString& serial, const QDate& reported) {
        Q_UNUSED(serial);
        Q_UNUSED(reported);
    }
    // Clears the five identity boxes and the editor's serial number and device name.
    virtual void ClearIdentity() = 0;
    virtual TFactorySettingsTexts FactorySettingsEditorTexts() const = 0;
    virtual void ShowPyraloPage() = 0;
    virtual void SetReadoutTexts(const QString& text) = 0;
    // Replaces the SENSORS table with the instrument's; throws on failure.
    virtual void LoadSensorTable() = 0;
    virtual void CloseSensorTable() = 0;
    virtual void SetBusyMarquee(bool busy) = 0;
    virtual void ShowProgress(bool download, uint32_t progress, uint32_t maxProgress, bool error) = 0;
    // A calibration reading (unsolicited block 32).
    virtual void NewPyraloData(const TAnalogInputSample& sample) = 0;
    virtual void SetAllowances() = 0;
    // The registration memory's filled byte count as read on connecting; none
    // when the instrument did not say.
    virtual void ShowMemoryFill(std::optional<uint32_t> Filled) { (void)Filled; }
};

inline constexpr char UnableToAccessText[] = "Unable to access the PYRALO.";
// Said above the pages when the cable goes; the status bar alone is easily missed.
inline constexpr char CablePulledWhileConnectedText[] =
    "The PYRALO's cable was unplugged and the connection closed. Plug the cable in again, then "
    "CONNECT.";
inline constexpr char CablePulledText[] =
    "The PYRALO's cable was unplugged. Plug it in again to connect.";
inline constexpr char ConnectionLostBannerText[] =
    "The connection to the PYRALO was lost: its port closed. Check the cable, then CONNECT.";
inline constexpr char NotSynchronizedText[] =
    "Not synchronized, possibly because the PYRALO is currently busy with a registration.";

class TConnectionFlow {
public:
    // Binds the link's eight events; the link must outlive this object.
    TConnectionFlow(TCommsData& comms, IConnectionView& view, IUserDialogs& dialogs);
    ~TConnectionFlow();
    TConnectionFlow(const TConnectionFlow&) = delete;
    TConnectionFlow& operator=(const TConnectionFlow&) = delete;

    bool CommsBusy() const { return FCommsBusy; }
    bool CompatiblePortFound() const { return FCompatiblePortFound; }

    // The PC's clock, replaceable for tests.
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };

    // Link events.
    void DeviceAttached();
    void DeviceDetached();
    void CommsStatusChange();
    void CommsBeginBusy();
    void CommsEndBusy();
    void UnsolicitedDataBlock(const uint8_t* block, int count);

    // User actions. Errors the action does not handle itself end in the default
    // error report.
    void ConnectClick();
    void DisconnectClick();
    void SyncDateTimeClick();
    void StoreFactorySettingsClick();

    void NewConnectionEstablished();
    TFactorySettings RefreshFactorySettings();

private:
    void NewPyraloStatus();
    void ConnectTo(const QString& port);

    TCommsData& FComms;
    IConnectionView& FView;
    IUserDialogs& FDialogs;
    bool FCommsBusy = false;
    bool FCompatiblePortFound = false;
    bool FInUnsolicitedDataBlock = false;
    // Connected, and not closed by DISCONNECT since: a close now is a lost connection.
    bool FConnectionWanted = false;
    // The port closed by itself since the cable was last found.
    bool FConnectionDropped = false;
    // As read on connecting; the records name the instrument by them.
    TFactorySettings FFactory{};
    TCalibrationSettings FCalibration{};
};

} // namespace pyralo
