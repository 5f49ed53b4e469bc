// Demo mode's "Demo" menu: pull the simulated instrument's cable out and plug it in
// again, so the cable-pulled flow can be tried without hardware. The cable watch
// sees the simulator come and go exactly as it would see a real cable.
#pragma once

#include <QString>

class QAction;
class QMenu;

namespace pyralo {

class TDemoInstrument;
class TMainForm;

// No mnemonic: every letter of it is taken by a button on some page.
inline const QString DemoMenuTitle = QStringLiteral("Demo");
inline const QString UnplugCableText = QStringLiteral("&Unplug the cable");
inline const QString ReplugCableText = QStringLiteral("&Plug the cable in again");

// Adds the menu to the window's menu bar. Plugging in again connects again when the
// window was connected as the cable was pulled, as a technician would.
// The instrument and the window must outlive the menu's actions (the window owns them).
QMenu* InstallDemoCableMenu(TMainForm& form, TDemoInstrument& instrument);

} // namespace pyralo
