// Replacing a file only once its new content is complete: the content is written
// to a temporary file in the target's folder and renamed over the target.
//
// Which targets may be replaced: only regular files (a device, FIFO or socket at
// the path is refused, so "--out /dev/null" as root cannot replace /dev/null).
// A symbolic link is followed only when it belongs to the user or to root and
// does not lie in a sticky world-writable folder (the kernel's protected_symlinks
// rule), so a link planted in /tmp by someone else redirects nothing; the real
// file is then replaced in its own folder and the link stays. A replaced file
// keeps its mode (and, where allowed, owner and group); a new file gets the
// default mode of new files.
#pragma once

#include <QString>

#include <functional>
#include <sys/types.h>

namespace pyralo {

// The file a write to Target really replaces. Throws EExportError when Target
// may not be written (not a regular file, a link that may not be followed, a folder).
struct TExportTarget {
    QString Path;         // the file replaced or created, links resolved
    bool Exists = false;  // Path holds a regular file now
    mode_t Mode = 0;      // its permission bits (only when Exists)
    uid_t Owner = 0;      // its owner and group (only when Exists)
    gid_t Group = 0;
};
TExportTarget ResolveExportTarget(const QString& Target);

// WriteTo gets the temporary file's path and must leave the complete content there.
// On any failure (an exception from WriteTo included) the temporary file is removed,
// the target is left as it was, and an EExportError (or WriteTo's exception) is thrown.
void ReplaceFileAtomically(const QString& Target, const std::function<void(const QString&)>& WriteTo);

} // namespace pyralo
