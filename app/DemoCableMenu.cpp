#include "DemoCableMenu.h"

#include "DemoInstrument.h"
#include "FTDI_VCOM.h"
#include "SimulatedInstrument.h"
#include "dmComms.h"
#include "frmMain.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <memory>

namespace pyralo {

QMenu* InstallDemoCableMenu(TMainForm& form, TDemoInstrument& instrument) {
    QMenu* menu = form.menuBar()->addMenu(DemoMenuTitle);
    menu->setObjectName(QStringLiteral("mnuDemo"));
    QAction* unplug = menu->addAction(UnplugCableText);
    unplug->setObjectName(QStringLiteral("actUnplugCable"));
    QAction* replug = menu->addAction(ReplugCableText);
    replug->setObjectName(QStringLiteral("actReplugCable"));
    replug->setEnabled(false);

    // Shared by the two actions: whether CONNECT is pressed again after the replug.
    auto reconnect = std::make_shared<bool>(false);
    QObject::connect(unplug, &QAction::triggered, &form, [&form, &instrument, unplug, replug, reconnect] {
        *reconnect = form.CommsData().Connected();
        instrument.Instrument().stop();
        // At once, not at the watch's next poll, so the menu and the window agree.
        form.CommsData().FTDIDetector().CheckForDeviceChanges();
        unplug->setEnabled(false);
        replug->setEnabled(true);
    });
    QObject::connect(replug, &QAction::triggered, &form, [&form, &instrument, unplug, replug, reconnect] {
        instrument.Instrument().replug();
        form.CommsData().FTDIDetector().CheckForDeviceChanges();
        unplug->setEnabled(true);
        replug->setEnabled(false);
        if (*reconnect) {
            *reconnect = false;
            // Through the button, so its enabling rules and the connect flow apply.
            if (auto* connect = form.findChild<QAbstractButton*>(QStringLiteral("btnConnect")); connect && connect->isEnabled())
                connect->click();
        }
    });
    return menu;
}

} // namespace pyralo
