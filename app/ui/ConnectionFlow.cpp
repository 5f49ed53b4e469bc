/*
 * Connects the communications object to the main window's view: its callbacks arrive here and
 * become banners, status texts, readouts and button allowances. A connection runs from
 * ConnectClick through ConnectTo to NewConnectionEstablished, which reads the instrument and
 * disconnects again if that fails. FConnectionWanted and FConnectionDropped tell a requested
 * disconnect from a failed port, so FConnectionWanted has to be cleared before Disconnect is
 * called. FFactory and FCalibration keep what was read at connection for later station events.
 */
#include "ConnectionFlow.h"
#include "ClockSyncText.h"
#include "WallClock.h"

#include "PortList.h"
#include "RecordFacts.h"
#include "dmComms.h"

#include <QDate>
#include <QLocale>

#include <cmath>

namespace pyralo {

namespace {

// Whole seconds between two PC date-time values.
int64_t SecondsBetween(TDateTime a, TDateTime b) {
    // The half millisecond absorbs the rounding of the day fraction.
    return static_cast<int64_t>(std::trunc(std::abs(a - b) * 86400.0 + 0.0005));
}

// Holds a flag true for the length of a scope and clears it on every way out, exceptions included.
// It sets the flag to false rather than to its former value, so it must not be nested on the same
// flag.
class TFlagGuard {
public:
    explicit TFlagGuard(bool& flag) : FFlag(flag) { FFlag = true; }
    ~TFlagGuard() { FFlag = false; }
    // A copy would clear the flag when it is destroyed, while the first guard is still in use.
    TFlagGuard(const TFlagGuard&) = delete;
    TFlagGuard& operator=(const TFlagGuard&) = delete;

private:
    bool& FFlag;
};

} // namespace

// The callbacks capture this, so the destructor has to take them back. Both progress callbacks end
// in ShowProgress, whose first argument tells a download (true) from other progress (false).
TConnectionFlow::TConnectionFlow(TCommsData& comms, IConnectionView& view, IUserDialogs& dialogs)
    : FComms(comms), FView(view), FDialogs(dialogs) {
    FComms.OnProgress = [this](TCommsData*, uint32_t progress, uint32_t maxProgress, bool error, const QString&,
                               bool&) { FView.ShowProgress(false, progress, maxProgress, error); };
    FComms.OnDownloadProgress = [this](TCommsData*, uint32_t progress, uint32_t maxProgress, bool error,
                                       const QString&, bool&) { FView.ShowProgress(true, progress, maxProgress, error); };
    FComms.OnCommsDatablock = [this](TCommsData*, TBlockBuffer& block, int count) {
        UnsolicitedDataBlock(block.data(), count);
    };
    FComms.OnBeginBusy = [this](TCommsData*) { CommsBeginBusy(); };
    FComms.OnEndBusy = [this](TCommsData*) { CommsEndBusy(); };
    FComms.OnStatusChange = [this](TCommsData*) { CommsStatusChange(); };
    FComms.OnCableAttached = [this](TCommsData*) { DeviceAttached(); };
    FComms.OnCableDetached = [this](TCommsData*) { DeviceDetached(); };
}

// The communications object can outlive this flow; a callback left in place would then run on a
// destroyed object. It must still exist here, as it is written to.
TConnectionFlow::~TConnectionFlow() {
    FComms.OnProgress = nullptr;
    FComms.OnDownloadProgress = nullptr;
    FComms.OnCommsDatablock = nullptr;
    FComms.OnBeginBusy = nullptr;
    FComms.OnEndBusy = nullptr;
    FComms.OnStatusChange = nullptr;
    FComms.OnCableAttached = nullptr;
    FComms.OnCableDetached = nullptr;
}

// Finding a cable does not open the port; that waits for ConnectClick. An earlier dropped
// connection is forgotten here, so pulling this cable before connecting gives the plain text.
void TConnectionFlow::DeviceAttached() {
    FView.ShowCableBanner(QString());
    FConnectionDropped = false;
    FView.SetStatusText(1, QStringLiteral("Compatible port found at ") + FComms.PortName());
    FCompatiblePortFound = true;
    FView.SetAllowances();
}

void TConnectionFlow::DeviceDetached() {
    // The port may have failed (and closed) a moment before the cable watch noticed.
    const bool wasConnected = FComms.Connected() || FConnectionDropped;
    // Cleared before Disconnect, so that a status change raised by it is not taken by
    // CommsStatusChange for a failed port.
    FConnectionWanted = false;
    FComms.Disconnect();
    FView.ShowCableBanner(
        QString::fromLatin1(wasConnected ? CablePulledWhileConnectedText : CablePulledText));
    FView.SetStatusText(1, QString());
    FCompatiblePortFound = false;
    FView.SetAllowances();
}

// A drop is reported once: the first change to disconnected clears FConnectionWanted, so further
// ones skip the banner. If the cable is then found detached, FConnectionDropped still makes
// DeviceDetached say it was pulled while connected, although Connected() is already false.
void TConnectionFlow::CommsStatusChange() {
    if (FComms.Connected()) {
        FConnectionWanted = true;
    } else if (FConnectionWanted) {
        // Closed without DISCONNECT: the port failed under us. Said until the cable
        // watch knows more, or a connection is made again.
        FConnectionWanted = false;
        FConnectionDropped = true;
        FView.ShowCableBanner(QString::fromLatin1(ConnectionLostBannerText));
    }
    NewPyraloStatus();
    FView.SetAllowances();
}

// While connected the readouts show dots until values arrive. Otherwise everything that belongs to
// the instrument is removed, so no old identity or sensor table stays on display.
void TConnectionFlow::NewPyraloStatus() {
    if (FComms.Connected()) {
        FView.SetReadoutTexts(QStringLiteral("..."));
        return;
    }
    FView.SetStatusText(0, QString());
    FView.ClearIdentity();
    FView.SetReadoutTexts(QStringLiteral("Disconnected"));
    FView.CloseSensorTable();
}

void TConnectionFlow::CommsBeginBusy() {
    FView.SetBusyMarquee(true);
    // Set before SetAllowances, so whatever consults the flag there sees the new state;
    // CommsEndBusy keeps the same order.
    FCommsBusy = true;
    FView.SetAllowances();
}

void TConnectionFlow::CommsEndBusy() {
    FView.SetBusyMarquee(false);
    FCommsBusy = false;
    FView.SetAllowances();
}

void TConnectionFlow::UnsolicitedDataBlock(const uint8_t* block, int count) {
    // Handling a reading can pump events; a block arriving meanwhile is dropped.
    if (FInUnsolicitedDataBlock)
        return;
    TFlagGuard guard(FInUnsolicitedDataBlock);
    constexpr int SampleBlockSize = 1 + static_cast<int>(TAnalogInputSample::Size);
    // The length is tested first, so block[0] is not read from an empty block. A block of exactly
    // Size bytes is one short, as the leading byte counts too; bytes beyond the sample are
    // ignored.
    if (count < SampleBlockSize || block[0] != 32)
        return;
    RunReportingErrors(FDialogs, [&] {
        FView.NewPyraloData(TAnalogInputSample::decode(std::span(block + 1, TAnalogInputSample::Size)));
    });
}

// Choosing and connecting report their errors separately: if the choice fails, chosen stays empty
// and no connection is tried.
void TConnectionFlow::ConnectClick() {
    if (FComms.Connected())
        return;
    QStringList ports;
    int index = -1;
    std::optional<QString> chosen;
    RunReportingErrors(FDialogs, [&] {
        FComms.FillAvailableComPortsList(ports, index);
        if (index >= 0) {
            // The cable watch's port is present: no need to ask.
            chosen = ports[index];
            return;
        }
        // The port used last is offered as the preselected entry at the end of the list: after two
        // listed ports it gets index 2. Without one, -1 preselects nothing.
        int current = -1;
        const QString selected = FComms.PortName();
        if (!selected.isEmpty()) {
            ports.append(selected);
            current = static_cast<int>(ports.size()) - 1;
        }
        chosen = FDialogs.ChoosePort(ports, current);
    });
    if (chosen && !chosen->isEmpty())
        RunReportingErrors(FDialogs, [&] { ConnectTo(*chosen); });
    FView.SetAllowances();
}

void TConnectionFlow::ConnectTo(const QString& port) {
    FComms.SetPortName(port);
    try {
        FComms.Connect();
    } catch (const EConnectionException& error) {
        // A refused port may be a matter of permissions. With no hint to give, the same exception
        // goes on unchanged; otherwise the hint follows the original message.
        const QString hint = PortPermissionHint(port);
        if (hint.isEmpty())
            throw;
        throw EConnectionException(error.Message() + QStringLiteral("\n\n") + hint);
    }
    if (FComms.Connected()) {
        // Also a port chosen by hand while the cable watch still misses its cable.
        FView.ShowCableBanner(QString());
        FConnectionDropped = false;
        FView.SetStatusText(0, QStringLiteral("Device connected at ") + port);
        NewConnectionEstablished();
    } else {
        FView.SetStatusText(0, QStringLiteral("Device NOT connected to ") + port);
    }
}

// Any failure in these steps, except for the memory count, ends the connection, so the window is
// not left connected with half of the instrument's data. The exception stops here: the operator
// gets one warning and ConnectTo returns normally.
void TConnectionFlow::NewConnectionEstablished() {
    try {
        FComms.SetCalibrationMode(false, pga1x);
        FView.ShowPyraloPage();
        FFactory = RefreshFactorySettings();
        const TCalibrationSettings calibration = FCalibration = FComms.GetCalibrationSettings();
        // Recorded before the calibration date is checked, so an instrument with an invalid date
        // still leaves a Connected event although it is disconnected right after.
        RecordStationEvent(TEventKind::Connected, RecordedInstrument(FFactory),
                           ConnectedPayload(FFactory, calibration));
        // The fixed form, not the regional one: this text goes into exports,
        // which must read the same under every locale.
        const TClockDate& stored = calibration.CalibrationDate;
        TDateTime date = 0;
        if (!TryEncodeDateTime(stored.Year, stored.Mon, stored.Day, 0, 0, 0, 0, date))
            throw EConnectionException(QStringLiteral("The calibration date is not a valid date."));
        FView.ShowCalibrationDate(DateTimeText(date, false));
        FView.ShowCalibrationDue(textField(FFactory.SerialNumber),
                                 QDate(stored.Year, stored.Mon, stored.Day));
        FView.LoadSensorTable();
        // How full the memory is, last; a count that does not come stops nothing else.
        std::optional<uint32_t> filled;
        // A connection error here leaves filled empty, and the view is told so; an exception of
        // another type still goes to the outer handler.
        try {
            filled = FComms.GetFilledBytes();
        } catch (const EConnectionException&) {
        }
        FView.ShowMemoryFill(filled);
    } catch (...) {
        FDialogs.Warning(QString::fromLatin1(UnableToAccessText));
        // Goes through DisconnectClick so that FConnectionWanted is cleared and the operator does
        // not also get the lost connection banner. If the port has already closed, it returns at
        // once.
        DisconnectClick();
        FComms.FindCable();
    }
}

// Reads from the instrument each time and shows the result, but does not store it: the callers
// assign the return value to FFactory.
TFactorySettings TConnectionFlow::RefreshFactorySettings() {
    const TFactorySettings settings = FComms.GetFactorySettings();
    FView.ShowIdentity({textField(settings.SerialNumber), textField(settings.DeviceName),
                        VersionText(settings.HardwareVersion), VersionText(settings.FirmwareVersion)});
    return settings;
}

void TConnectionFlow::DisconnectClick() {
    if (!FComms.Connected())
        return;
    FConnectionWanted = false;
    FComms.Disconnect();
    FView.SetStatusText(0, QString());
    FView.SetAllowances();
}

void TConnectionFlow::SyncDateTimeClick() {
    RunReportingErrors(FDialogs, [&] {
        // Read first, so the technician learns how far the clock had drifted.
        const TDateTime before = FComms.GetPyraloTimeDate();
        const TDateTime pc = QDateTimeToDateTime(Now());
        FComms.SetPyraloTimeDate(pc);
        const TDateTime after = FComms.GetPyraloTimeDate();
        // The event carries the factory and calibration settings read at connection, not read
        // anew; the clock values are added as a TClockSync.
        RecordStationEvent(TEventKind::Connected, RecordedInstrument(FFactory, after),
                           ConnectedPayload(FFactory, FCalibration, TClockSync{before, pc, after}));
        // Compared with the present time and not with pc, so the time the transactions took does
        // not count as an error. Fractions are cut off: 1.9 seconds counts as 1 and passes, 2
        // seconds gives the warning.
        if (SecondsBetween(QDateTimeToDateTime(Now()), after) > 1)
            FDialogs.Warning(QString::fromLatin1(NotSynchronizedText));
        else
            FDialogs.Information(ClockSyncReport(before, pc, after));
    });
}

void TConnectionFlow::StoreFactorySettingsClick() {
    RunReportingErrors(FDialogs, [&] {
        // Read fresh, as the edits are applied on top of what the instrument holds now and the
        // event below records old and new values.
        const TFactorySettings current = FComms.GetFactorySettings();
        // Checked before asking: a value out of range is reported and nothing is asked.
        const TFactorySettings edited = EditedFactorySettings(current, FView.FactorySettingsEditorTexts());
        if (FDialogs.Question(FactoryStoreQuestion(textField(edited.SerialNumber), textField(edited.DeviceName),
                                                   VersionText(edited.HardwareVersion))) != TAnswer::Yes)
            return;
        FComms.SetFactorySettings(edited);
        // Comes after the write, so a store that throws leaves no event.
        RecordStationEvent(TEventKind::FactorySettingsStored, RecordedInstrument(edited),
                           FactorySettingsPayload(current, edited));
        // Read back from the instrument, so the page and later events show what it holds and not
        // what was typed.
        FFactory = RefreshFactorySettings();
        FDialogs.Information(FactoryStoreDoneText);
    });
}

} // namespace pyralo
