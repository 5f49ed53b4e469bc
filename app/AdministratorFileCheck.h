// Whether a file that grants rights may be trusted, and its content when it
// may, without Qt: the command-line client's own link commands check the
// administrator's file the way the Qt programs do (ReadAdministratorFile,
// which is built on this).
#pragma once

#include <string>

#include <sys/types.h>

namespace pyralo {

// Files that grant rights are small; a larger one is refused unread.
inline constexpr long MaxAdministratorFileBytes = 1 << 20;

struct TAdministratorFileCheck {
    enum TState { Trusted, Missing, Refused };
    TState State = Missing;
    std::string Reason;  // why the file was refused; empty otherwise
    std::string Content; // only when trusted
};

// The file named fileName in folder, trusted only when it and the folder are
// owned by trustedOwner and writable by nobody else. path is how the reasons name
// the file.
TAdministratorFileCheck CheckAdministratorFile(const std::string& folder,
                                               const std::string& fileName, const std::string& path,
                                               uid_t trustedOwner = 0);

} // namespace pyralo
