// Replacing a file only once its new content is complete: the content is written
// to a temporary file in the target's folder and renamed over the target.
#pragma once

#include <QString>

#include <functional>

namespace pyralo {

// WriteTo gets the temporary file's path and must leave the complete content there.
// On any failure (an exception from WriteTo included) the temporary file is removed,
// the target is left as it was, and an EExportError (or WriteTo's exception) is thrown.
void ReplaceFileAtomically(const QString& Target, const std::function<void(const QString&)>& WriteTo);

} // namespace pyralo
