/*
 * Assembles the calibration station in two steps, first the widgets and then the meter, generator
 * and calibration flow that work behind them, and forwards the main window's calls to that flow.
 * Instrument samples come in through NewPyraloData and meter readings through the meter panel's
 * OnReading callback; both end in FFlow. The widgets belong to their Qt parents, while the
 * handler, the meter module and the flow are owned here and taken down in a fixed order. FFlow may
 * already be gone while the page still exists, so the forwarding methods test it first.
 */
#include "CalibrationStationPage.h"

#include "AgilentHandler.h"
#include "AppPaths.h"
#include "CalibrationPage.h"
#include "CalibrationPanels.h"
#include "CalibrationWindowFlow.h"
#include "CertificateMaker.h"
#include "dmAgilent.h"
#include "dmGlobalData.h"
#include "IniFile.h"
#include "UserDialogs.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace pyralo {

// The order matters: CreateStation puts its panels into the StationLayout of the FPanels that
// BuildPage makes.
TCalibrationStationPage::TCalibrationStationPage(TStationContext context)
    : FContext(std::move(context)) {
    BuildPage();
    CreateStation();
}

TCalibrationStationPage::~TCalibrationStationPage() {
    // The calibration uses the meter: it goes first. The single-threaded meter
    // module lets go of any meter connection, then the meter's thread is
    // stopped and joined before anything it reports to goes.
    FFlow.reset();
    if (FAgilentData)
        FAgilentData->Disconnect();
    if (FHandler)
        FHandler->Stop();
    FHandler.reset();
    FAgilentData.reset();
}

// Each widget gets a parent on creation, so the raw pointers kept in members are for access only
// and nothing here deletes them. FPage is the scroll area, not the inner page, because that is
// what the main window shows.
void TCalibrationStationPage::BuildPage() {
    auto* scroll = new QScrollArea(FContext.PageParent);
    auto* page = new QWidget(scroll);
    page->setObjectName(QStringLiteral("tsCalibratePyraloPage"));

    FPanels = new TCalibrationPagePanels(page);
    FPanels->SetReadoutTexts(QStringLiteral("Disconnected"));

    auto* factory = new QGroupBox(QStringLiteral("Factory settings"), page);
    edPyraloSerialNumberEdit = new QLineEdit(factory);
    edPyraloSerialNumberEdit->setObjectName(QStringLiteral("edPyraloSerialNumberEdit"));
    edPyraloDeviceNameEdit = new QLineEdit(factory);
    edPyraloDeviceNameEdit->setObjectName(QStringLiteral("edPyraloDeviceNameEdit"));
    edPyraloHWVersionEdit = new QLineEdit(factory);
    edPyraloHWVersionEdit->setObjectName(QStringLiteral("edPyraloHWVersionEdit"));
    auto* btnStore = new QPushButton(QStringLiteral("s&tore"), factory);
    btnStore->setObjectName(QStringLiteral("btnStoreFactorySettings"));
    // The button is the connection's context object, so the connection ends when the button goes.
    QObject::connect(btnStore, &QAbstractButton::clicked, btnStore, [this] {
        if (FContext.StoreFactorySettings)
            FContext.StoreFactorySettings();
    });
    auto* form = new QFormLayout(factory);
    form->addRow(QStringLiteral("Serial number"), edPyraloSerialNumberEdit);
    form->addRow(QStringLiteral("Device name"), edPyraloDeviceNameEdit);
    form->addRow(QStringLiteral("Hardware version"), edPyraloHWVersionEdit);
    form->addRow(QString(), btnStore);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(FPanels);
    FPanels->LowerLayout->addWidget(factory);
    // The calibration station's panels need more room than the other pages; on a
    // laptop screen they scroll instead of making the window taller than the screen.
    scroll->setObjectName(QStringLiteral("tsCalibratePyraloScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // With this set the page follows the width and height of the view, and scroll bars come up
    // only when the view is smaller than the page's minimum size.
    scroll->setWidgetResizable(true);
    scroll->setWidget(page);
    FPage = scroll;
}

void TCalibrationStationPage::CreateStation() {
    IUserDialogs& dialogs = *FContext.Dialogs;
    FHandler = std::make_unique<TAgilentHandler>();
    FAgilentData = std::make_unique<TAgilentData>();
    RunReportingErrors(dialogs, [this] { FHandler->SetDisplayLine(QStringLiteral("reference")); });
    // A list given in the context wins; otherwise one is read from MetersFolder, or from the
    // system configuration folder when MetersFolder is empty. The list is local, which is enough
    // because the panel copies what it needs.
    const TAgilentList meters =
        FContext.Meters ? *FContext.Meters
                        : ReadAgilentList(FContext.MetersFolder.isEmpty() ? SystemConfigPath()
                                                                          : FContext.MetersFolder);
    auto setAllowances = [this] {
        if (FContext.SetAllowances)
            FContext.SetAllowances();
    };
    FMeterPanel = new TMeterPanel(*FHandler, meters, dialogs, setAllowances, FPanels);
    FPanels->StationLayout->addWidget(FMeterPanel);
    // The meter used last is chosen again; a station has one or two.
    TGlobalData* settingsStore = FContext.GlobalData;
    // Without a settings store no meter is preselected here, and OnMeterChosen below remembers
    // none.
    if (settingsStore) {
        const TIniFile settings(settingsStore->SettingsFileName());
        if (const auto serial = settings.ReadString(QLatin1String(CalibrationSection),
                                                    QLatin1String(MultimeterKey)))
            FMeterPanel->SelectMeter(*serial);
    }
    // Captures the store's pointer by value, as the local variable is gone by the time the
    // operator connects a meter. The key written is the one read above, so the next start finds
    // this serial number.
    FMeterPanel->OnMeterChosen = [settingsStore](const TAgilent& meter) {
        if (!settingsStore)
            return;
        TIniFile settings(settingsStore->SettingsFileName());
        settings.WriteString(QLatin1String(CalibrationSection), QLatin1String(MultimeterKey),
                             meter.SerialNumber);
        settings.UpdateFile();
    };

    FGeneratorPanel = new TGeneratorPanel(*FContext.Generator, dialogs, setAllowances, FPanels);
    FPanels->StationLayout->addWidget(FGeneratorPanel);

    TCalibrationWindowHooks hooks;
    hooks.SetAllowances = setAllowances;
    hooks.Busy = FContext.Busy;
    hooks.Printers = FContext.Printers ? FContext.Printers : DefaultPrinters;
    FFlow = std::make_unique<TCalibrationWindowFlow>(*FContext.Link, *FContext.Generator, *FHandler,
                                                     *FPanels, dialogs, std::move(hooks));
    // The flow gets only a plain pointer to the certificate maker. This member keeps the maker
    // alive, and the destructor ends the flow before members are released, so the pointer stays
    // valid for as long as the flow has it.
    FCertificate = FContext.Certificate
                       ? FContext.Certificate
                       : DefaultCertificateMaker(FContext.RegistrationsFolder, settingsStore);
    FFlow->SetCertificateMaker(FCertificate.get());
    FMeterPanel->OnReading = [this](const TAgilentRealtime& reading) {
        // Ending a running calibration as the window goes waits for the
        // generator, and meter readings still arrive meanwhile.
        if (FFlow)
            FFlow->NewAgilentData(reading.MeasuredResult);
    };
}

void TCalibrationStationPage::SetReadoutTexts(const QString& text) {
    FPanels->SetReadoutTexts(text);
}

void TCalibrationStationPage::NewPyraloData(const TAnalogInputSample& sample) {
    if (FFlow)
        FFlow->NewPyraloData(sample);
}

void TCalibrationStationPage::LinkStateChanged(bool connected) {
    if (FFlow)
        FFlow->LinkStateChanged(connected);
}

// True lets the window close. Without a flow there is nothing to ask about.
bool TCalibrationStationPage::WindowClosing() {
    return !FFlow || FFlow->WindowClosing();
}

bool TCalibrationStationPage::Running() const {
    return FFlow && FFlow->Running();
}

// Fills only the conditions this page knows and leaves the others as they came. Online and
// connected differ: a meter that is still connecting counts as connected, through MeterInUse,
// before the handler need report it online.
void TCalibrationStationPage::AddConditions(TAllowanceConditions& conditions) const {
    conditions.MultimeterOnline = FHandler && FHandler->Online();
    conditions.MultimeterConnected = FHandler && FMeterPanel && FMeterPanel->MeterInUse();
    conditions.OperatorNamed = FPanels->OperatorNamed();
    conditions.PrinterSelected = FPanels->PrinterSelected();
    conditions.CalibrationRunning = Running();
}

void TCalibrationStationPage::ShowFactorySettings(const TFactorySettingsTexts& texts) {
    edPyraloSerialNumberEdit->setText(texts.SerialNumber);
    edPyraloDeviceNameEdit->setText(texts.DeviceName);
    edPyraloHWVersionEdit->setText(texts.HardwareVersion);
}

TFactorySettingsTexts TCalibrationStationPage::FactorySettings() const {
    return {edPyraloSerialNumberEdit->text(), edPyraloDeviceNameEdit->text(),
            edPyraloHWVersionEdit->text()};
}

void TCalibrationStationPage::EndCalibration() {
    // reset() clears the pointer before it destroys the flow, so a meter reading that arrives
    // during the destruction finds no flow and is ignored. Afterwards WindowClosing returns true,
    // Running returns false, and Flow() must no longer be called.
    FFlow.reset();
}

} // namespace pyralo
