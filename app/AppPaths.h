// Where the program keeps its files on Linux.
//  - The user's settings folder: $XDG_CONFIG_HOME/PYRALO (default ~/.config/PYRALO),
//    created when missing; PYRALO_CONFIG_DIR replaces it (tests, portable setups).
//  - The administrator's folder: /etc/pyralo, for what the user must not be able to
//    change (the service level, the multimeter list); PYRALO_SYSTEM_CONFIG_DIR replaces it.
#pragma once

#include <QString>

namespace pyralo {

// The user's settings folder, without a trailing separator.
QString CommonAppDataPath();
// The same folder as CommonAppDataPath.
QString AppFilesPath();
// The administrator-managed folder, without a trailing separator; never created here.
QString SystemConfigPath();

// Name of the settings file in either folder.
inline constexpr char SettingsFileName[] = "PYRALO.ini";

} // namespace pyralo
