// Where the program keeps its files on Linux.
//  - The user's settings folder: $XDG_CONFIG_HOME/PYRALO (default ~/.config/PYRALO),
//    created when missing; PYRALO_CONFIG_DIR replaces it (tests, portable setups).
//    Nothing in it grants a right, so the user may move it.
//  - The administrator's folder: /etc/pyralo, for what the user must not be able to
//    change (the service level, the guard values, the multimeter list). It is fixed:
//    a folder the user could name would let him grant himself those rights.
#pragma once

#include <QString>

namespace pyralo {

// The user's settings folder, without a trailing separator.
QString CommonAppDataPath();
// The same folder as CommonAppDataPath.
QString AppFilesPath();
// The administrator-managed folder (/etc/pyralo), without a trailing separator;
// never created here. Files read from it go through ReadAdministratorFile.
QString SystemConfigPath();

// The file the program's code or data at address was loaded from: the program
// itself, or the shared library of ours that holds it, as the loader recorded
// where it found it (nothing read from the environment). Canonical; empty when
// it cannot be told.
QString LoadedFileOf(const void* address);

// Name of the settings file in either folder.
inline constexpr char SettingsFileName[] = "PYRALO.ini";
// The administrator-managed folder as SystemConfigPath() gives it, for code built without Qt.
inline constexpr char SystemConfigFolder[] = "/etc/pyralo";

} // namespace pyralo
