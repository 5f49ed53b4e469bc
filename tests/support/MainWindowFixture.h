// The main window against the simulated instrument on a pseudo-terminal, with a
// cable watch fed by the test and every modal question answered by the test.
// Shared by the main-window test programs.
#pragma once

#include "DemoInstrument.h"
#include "FTDI_VCOM.h"
#include "FakeUserDialogs.h"
#include "IniFile.h"
#include "PtyPeer.h"
#include "SimulatedInstrument.h"
#include "dmComms.h"
#include "frmMain.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace pyralo::test {

inline TInstrumentState KnownInstrument() {
    TInstrumentState state = TInstrumentState::defaults();
    setTextField(state.Factory.SerialNumber, QStringLiteral("PY2-0042"));
    setTextField(state.Factory.DeviceName, QStringLiteral("Roof station"));
    state.Factory.HardwareVersion = 12;
    state.Factory.FirmwareVersion = 20;
    state.Calibration.CalibrationDate = {2024, 3, 15};
    return state;
}

// Adds one registration a day from 1 June 2024 at noon, `days` of them: a few
// sample items each (one-minute steps of a sine on the analog input and the first
// smart sensor), so a download takes many requests.
inline void AddDailyRegistrations(TInstrumentState& state, int days) {
    for (int day = 1; day <= days; ++day) {
        TMemoryRegistration reg;
        reg.Header.Start = TClockDateTime{0, 0, 12, 1, static_cast<uint8_t>(day), 6, 2024};
        reg.Header.Interval = 60;
        reg.Header.SensorMask = smSmart0 | smAnalog;
        reg.Records = TGeneratedRecords{TWaveShape::Sine, 50, 7};
        state.Memory.add(reg);
    }
}

// A main window's options over Folder: its settings file, a service file at
// Level, a cable watch that sees what Devices holds when asked, and fake
// dialogs (owned by the options; Dialogs points at them) for every question.
inline TMainFormOptions TestFormOptions(const QTemporaryDir& Folder, TServicelevel Level,
                                        const QList<TSerialDeviceInfo>& Devices, TFakeUserDialogs*& Dialogs) {
    const QString serviceFile = Folder.filePath(QStringLiteral("service.ini"));
    TIniFile service(serviceFile);
    service.WriteInteger(TGlobalData::ServiceSection, TGlobalData::ServiceLevelKey, Level);
    service.UpdateFile();

    TMainFormOptions options;
    options.Enumerator = std::make_unique<TListedSerialEnumerator>([&Devices] { return Devices; });
    auto fake = std::make_unique<TFakeUserDialogs>();
    Dialogs = fake.get();
    options.Dialogs = std::move(fake);
    options.GlobalData = std::make_unique<TGlobalData>(Folder.filePath(QStringLiteral("PYRALO.ini")), serviceFile);
    // The parts the program loads from its module are linked into the tests.
    options.Parts = &LinkedWindowParts();
    return options;
}

class MainWindow : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QList<TSerialDeviceInfo> devices; // what the cable watch sees
    std::unique_ptr<TSimulatedInstrument> sim;
    TFakeUserDialogs* dialogs = nullptr;
    std::unique_ptr<TMainForm> form;

    QString SettingsFile() const { return dir.filePath(QStringLiteral("PYRALO.ini")); }

    void StartInstrument(TInstrumentState state = KnownInstrument()) {
        sim = std::make_unique<TSimulatedInstrument>(std::move(state));
        sim->start();
    }

    void CreateForm(TServicelevel level = slUser) {
        form = std::make_unique<TMainForm>(TestFormOptions(dir, level, devices, dialogs));
        form->OpenUrl = [](const QUrl&) {};
        form->show();
    }

    void PlugCable(const QString& path) {
        devices = {InstrumentCable(path)};
        form->CommsData().FTDIDetector().CheckForDeviceChanges();
    }
    void PullCable() {
        if (sim)
            sim->stop();
        devices.clear();
        form->CommsData().FTDIDetector().CheckForDeviceChanges();
    }

    template <class T = QWidget> T* Control(const char* name) {
        auto* control = form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    QString Box(const char* name) { return Control<QLineEdit>(name)->text(); }
    void Click(const char* name) { Control<QAbstractButton>(name)->click(); }
    bool Enabled(const char* name) { return Control(name)->isEnabled(); }
    bool PagesShown() { return form->PageControl->isVisible(); }
    // Pages other than PYRALO are built when first shown: a test that reaches
    // into one shows it first, as the user's click on its tab would.
    void ShowPage(QWidget* page) { form->PageControl->setCurrentWidget(page); }
    // Every page built, the one in front kept.
    void ShowEveryPage() {
        QWidget* front = form->PageControl->currentWidget();
        for (int page = 0; page < form->PageControl->count(); ++page)
            form->PageControl->setCurrentIndex(page);
        form->PageControl->setCurrentWidget(front);
    }

    void ConnectToInstrument(TServicelevel level = slUser) {
        StartInstrument();
        CreateForm(level);
        PlugCable(sim->devicePath());
        Click("btnConnect");
        ASSERT_TRUE(form->CommsData().Connected());
    }
};

} // namespace pyralo::test
