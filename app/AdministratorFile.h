// Reading a file that grants rights (the service level, the guard values). Such a
// file counts only when nobody but its trusted owner (root) could have written it:
// the file and its folder are owned by that owner and not writable by group or
// others, as sudo and sshd demand of theirs. Anything else reads as no file, with
// the reason, so the caller falls back to the defaults and logs why.
#pragma once

#include "AdministratorFileCheck.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace pyralo {

// Files that grant rights are small; a larger one is refused unread. The check
// itself is AdministratorFileCheck.h, shared with the client's Qt-free path.
inline constexpr qint64 MaxAdministratorFileSize = MaxAdministratorFileBytes;

struct TAdministratorFile {
    enum TState { asTrusted, asMissing, asRefused };
    QString Path;
    TState State = asMissing;
    QString Reason;     // why the file was refused; empty otherwise
    QByteArray Content; // only when trusted
};

// trustedOwner is root in the program; tests that cannot create root-owned files
// name their own user instead.
TAdministratorFile ReadAdministratorFile(const QString& path, uid_t trustedOwner = 0);

// Logs a refused file's reason as a warning; silent for trusted and missing files.
void WarnIfRefused(const TAdministratorFile& file, const QString& consequence);

} // namespace pyralo
