/*
 * Drives the voltage generator through a USB-to-SPI bridge, or asks the operator when none is
 * attached. A device change or FindVG leads through HidDevicesDeviceChange to SetConnected, which
 * initialises a newly found generator or forgets a removed one. SetAmplitude and Enable(true) pass
 * EnsureOpen first, so a bridge closed by a failed step is opened and configured again at the next
 * use. The initialisation runs an event loop while it waits; FInitialising and FChangePending keep
 * commands and device changes from disturbing it.
 */
#include "dmVG.h"

#include "VGWords.h"

#include <QEventLoop>
#include <QTimer>

namespace pyralo {

namespace {

// Clears a flag on every way out of a scope.
class TFlagGuard {
public:
    explicit TFlagGuard(bool& flag) : FFlag(flag) { FFlag = true; }
    ~TFlagGuard() { FFlag = false; }

private:
    bool& FFlag;
};

} // namespace

// The amplitude is in volts and is shown in millivolts with two decimals: 0.0125 gives "Set
// voltage to 12.50 mV".
QString ManualAmplitudeText(float amplitude) {
    // '.' as decimal separator whatever the locale, as everywhere in this station.
    return QStringLiteral("Set voltage to ") + QString::number(double(amplitude) * 1000.0, 'f', 2) +
           QStringLiteral(" mV");
}

TVGData::TVGData(QString spec, std::unique_ptr<IHidEnumerator> enumerator, QObject* parent)
    : QObject(parent), FSpec(std::move(spec)),
      FHidDevices(std::make_unique<THidDevices>(std::move(enumerator), this)) {
    // An exception must not pass through Qt's signal delivery, so a failed initialisation after
    // plugging in ends in OnError.
    connect(FHidDevices.get(), &THidDevices::OnDeviceChange, this, [this] {
        try {
            HidDevicesDeviceChange();
        } catch (const std::exception& e) {
            if (OnError)
                OnError(QString::fromUtf8(e.what()));
        }
    });
}

TVGData::~TVGData() {
    FHidDevices->disconnect(this);
    CloseDevice();
}

void TVGData::FindVG() {
    FHidDevices->CheckHidDevices();
    HidDevicesDeviceChange();
    // SetConnected signals only a change; this signal also answers the caller when the state was
    // already known.
    if (FConnected)
        emit OnVGAttached();
    else
        emit OnVGDetached();
}

void TVGData::HidDevicesDeviceChange() {
    // A change during InitVG's wait must not close the bridge under it: it is
    // looked at again when the initialisation is over.
    if (FInitialising) {
        FChangePending = true;
        return;
    }
    bool found = false;
    for (const THidDeviceInfo& d : FHidDevices->Devices())
        found = found || (d.VendorId == VG_VENDOR_ID && d.ProductId == VG_PRODUCT_ID);
    SetConnected(found);
}

void TVGData::SetConnected(bool value) {
    if (value == FConnected)
        return;
    // Set before InitVG: if that throws, the generator still counts as attached, and the next
    // SetAmplitude or Enable(true) tries the initialisation again through EnsureOpen.
    FConnected = value;
    if (value) {
        InitVG();
        emit OnVGAttached();
    } else {
        CloseDevice();
        FSetPoint.reset();
        FOutputOn = false;
        emit OnVGDetached();
        emit OnOutputChanged();
    }
}

void TVGData::CloseDevice() {
    FDevice.reset();
    FConfigured = false;
}

// Closing the handle also clears FConfigured, which is what makes EnsureOpen start over.
void TVGData::Fail(const char* message, int code) {
    CloseDevice();
    throw EVGError(QString::fromLatin1(message) + QString::number(code));
}

void TVGData::Wait(int milliseconds) {
    if (milliseconds <= 0)
        return;
    // A local event loop instead of a sleep keeps the window alive, so clicks and device changes
    // can arrive before this returns.
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

void TVGData::InitVG() {
    // Checked before the guard exists: a nested call that is refused must leave the flag of the
    // running one set.
    if (FInitialising)
        throw EVGError(QStringLiteral("The voltage generator is being initialised."));
    try {
        TFlagGuard busy(FInitialising);
        InitSteps();
    } catch (...) {
        LookAgainIfChanged();
        throw;
    }
    LookAgainIfChanged();
}

void TVGData::LookAgainIfChanged() {
    if (!FChangePending)
        return;
    FChangePending = false;
    // Queued, not called directly, so that InitVG's caller finishes first: SetConnected emits
    // OnVGAttached before a removal noticed meanwhile is handled.
    QTimer::singleShot(0, this, [this] {
        try {
            HidDevicesDeviceChange();
        } catch (const std::exception& e) {
            if (OnError)
                OnError(QString::fromUtf8(e.what()));
        }
    });
}

void TVGData::InitSteps() {
    OpenBridge();

    TMcp2210GpioConfig config;
    if (const int e = FDevice->GetGpioConfig(config))
        Fail("Get setup of Voltage Generator GPIO failed: ", e);
    // GP0 a plain output, high (generator output off) by default.
    config.PinDesignation[0] = 0;
    config.DefaultOutput |= VG_OUTPUT_PIN;
    config.DefaultDirection &= ~VG_OUTPUT_PIN;
    config.RemoteWakeUp = false;
    config.InterruptMode = 0;
    config.SpiBusRelease = false;
    if (const int e = FDevice->SetGpioConfig(config))
        Fail("Set setup of Voltage Generator GPIO failed: ", e);

    uint32_t bitRate = SPIBAUD;
    uint32_t size = 3;
    uint8_t rx[4] = {};
    if (const int e = FDevice->XferSpiDataEx(VG_SETUP_WORD.data(), rx, bitRate, size, VG_CS_MASK,
                                             VG_IDLE_CS, VG_ACTIVE_CS, 1, 0, 0, 1))
        Fail("SPI setup of Voltage Generator failed: ", e);
    size = 3;
    if (const int e =
            FDevice->XferSpiData(VG_CALIBRATION_WORD.data(), rx, bitRate, size, VG_CS_MASK))
        Fail("Calibration of Voltage Generator failed: ", e);
    // The converter settles between the calibration word and the normal-mode word. Events run
    // here, yet FDevice must survive for the transfer below, hence the busy flag.
    Wait(FInitDelayMs);
    size = 3;
    if (const int e =
            FDevice->XferSpiData(VG_NORMAL_MODE_WORD.data(), rx, bitRate, size, VG_CS_MASK))
        Fail("Set Voltage Generator to normal mode failed: ", e);
    FConfigured = true;
}

void TVGData::OpenBridge() {
    CloseDevice();
    int res = 0;
    FDevice = Mcp2210_OpenByIndex(FSpec, VG_VENDOR_ID, VG_PRODUCT_ID, 0, res);
    if (res != 0 || !FDevice) {
        FDevice.reset();
        throw EVGError(QStringLiteral("Failed to open connection to Voltage Generator: ") +
                       QString::number(res));
    }
    FDevice->SetReplyTimeout(FReplyTimeoutMs);
}

void TVGData::UseOpenBridge() {
    OpenBridge();
    FConfigured = true; // "init" configured it in an earlier command
    // Set directly, not through SetConnected, which would run the initialisation again and emit
    // signals.
    FConnected = true;
}

void TVGData::EnsureOpen() {
    // Events run during InitVG's wait; a click then must not talk over it.
    if (FInitialising)
        throw EVGError(QStringLiteral("The voltage generator is being initialised."));
    // Having a handle is not enough: Enable(false) may have opened the bridge without configuring
    // it.
    if (!FDevice || !FConfigured)
        InitVG();
}

void TVGData::SetAmplitude(float amplitude) {
    // Refused before anything is sent, attached or not.
    const std::array<uint8_t, 4> word = AmplitudeWord(amplitude);
    if (!FConnected) {
        if (AskOperator)
            AskOperator(ManualAmplitudeText(amplitude));
        return;
    }
    EnsureOpen();
    uint32_t bitRate = 0;
    uint32_t size = 4;
    uint8_t rx[4] = {};
    if (const int e = FDevice->XferSpiData(word.data(), rx, bitRate, size, 0))
        Fail("Set amplitude of Voltage Generator failed: ", e);
    FSetPoint = amplitude;
    emit OnOutputChanged();
}

void TVGData::Enable(bool onOff) {
    if (!FConnected) {
        if (AskOperator)
            AskOperator(onOff ? QStringLiteral("Enable voltage")
                              : QStringLiteral("Disable voltage"));
        return;
    }
    // Switching off needs only the bridge's pin, not the converter: a generator
    // whose SPI side fails must still be switched off (its pin was made an
    // output by the first initialisation and stays so until it is unplugged).
    if (onOff) {
        EnsureOpen();
    } else {
        if (FInitialising)
            throw EVGError(QStringLiteral("The voltage generator is being initialised."));
        if (!FDevice)
            OpenBridge();
    }
    uint32_t pins = 0;
    if (const int e = FDevice->GetGpioPinVal(pins))
        Fail("GPIO read of Voltage Generator failed: ", e);
    // The pin is active low, and the other pins keep their state. With a mask of 1, pins 0101
    // become 0100 for on and stay 0101 for off.
    const uint32_t wanted = onOff ? (pins & ~VG_OUTPUT_PIN) : (pins | VG_OUTPUT_PIN);
    uint32_t result = 0;
    if (const int e = FDevice->SetGpioPinVal(wanted, result))
        Fail("Enable control of Voltage Generator failed: ", e);
    FOutputOn = onOff;
    emit OnOutputChanged();
}

void TVGData::SetDefault() {
    // Asked here, not left to Enable, so the operator reads about defaults and not just disabling.
    // With a generator attached only the output is switched off; the amplitude stays as it was.
    if (!FConnected) {
        if (AskOperator)
            AskOperator(QStringLiteral("Set voltage to defaults"));
        return;
    }
    Enable(false);
}

} // namespace pyralo
