// The voltage generator: finds it through the HID watch, opens and configures its
// bridge and converter (InitVG), sets its amplitude and switches its output. With
// no generator attached, the same operations ask the operator to do it by hand.
// Errors are exceptions (EVGError) with the step's message and the bridge
// library's code; the window decides how to show them.
#pragma once

#include "HidDevices.h"
#include "Mcp2210.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace pyralo {

class EVGError : public std::runtime_error {
public:
    explicit EVGError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString Message() const { return QString::fromUtf8(what()); }
};

class TVGData : public QObject {
    Q_OBJECT
public:
    // spec: GeneratorTransportSpec() in the program; enumerator: the HID devices
    // to watch (MakeHidEnumeratorFor(spec, ...) in the program).
    TVGData(QString spec, std::unique_ptr<IHidEnumerator> enumerator, QObject* parent = nullptr);
    ~TVGData() override;

    THidDevices& HidDevices() { return *FHidDevices; }
    // A device with the generator's identity is present.
    bool Connected() const { return FConnected; }
    // Its bridge is open and configured.
    bool Open() const { return FDevice != nullptr; }

    // Manual mode: shows the text and returns when the operator has closed it.
    std::function<void(const QString& text)> AskOperator;
    // Failures while handling a device change (nobody else to throw to).
    std::function<void(const QString& message)> OnError;

    // For tests and measurements: the settle time between the calibration and
    // normal-mode words (500 ms), and the bridge's answer time-out.
    void SetInitDelay(int milliseconds) { FInitDelayMs = milliseconds; }
    void SetReplyTimeout(int milliseconds) { FReplyTimeoutMs = milliseconds; }

    // Looks for the generator now; then OnVGAttached or OnVGDetached.
    void FindVG();
    void HidDevicesDeviceChange();

    void InitVG();
    // Opens the bridge without configuring it: for a later command of the
    // command-line client, after "init" has configured it. Throws EVGError.
    void UseOpenBridge();
    void SetAmplitude(float amplitude);
    void Enable(bool onOff);
    void SetDefault();

    // What was last set on the attached generator: the amplitude (none yet)
    // and whether its output is on. Forgotten when it is detached.
    std::optional<float> SetPoint() const { return FSetPoint; }
    bool OutputOn() const { return FOutputOn; }

signals:
    void OnVGAttached();
    void OnVGDetached();
    // SetPoint() or OutputOn() changed.
    void OnOutputChanged();

private:
    void SetConnected(bool value);
    void InitSteps();
    // Opens the bridge (closing any earlier handle); throws with the open's code.
    void OpenBridge();
    void LookAgainIfChanged();
    void CloseDevice();
    // Opens and configures again after a failure, at the next use.
    void EnsureOpen();
    [[noreturn]] void Fail(const char* message, int code);
    void Wait(int milliseconds);

    QString FSpec;
    std::unique_ptr<THidDevices> FHidDevices;
    std::unique_ptr<TMcp2210> FDevice;
    bool FConnected = false;
    bool FConfigured = false; // InitVG completed on the open bridge
    bool FInitialising = false;
    bool FChangePending = false;
    int FInitDelayMs = 500;
    int FReplyTimeoutMs = 1000;
    std::optional<float> FSetPoint;
    bool FOutputOn = false;
};

// The manual-mode texts.
QString ManualAmplitudeText(float amplitude);

} // namespace pyralo
