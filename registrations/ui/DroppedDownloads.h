// Which of the files dropped on a window are kept downloads (.pyralo): the main
// window and the explorer open those as "Open download..." opens them.
#pragma once

#include <QStringList>

class QMimeData;

namespace pyralo {

// Local files named *.pyralo (any letter case), in the order dropped; the others
// are left out.
QStringList DroppedDownloads(const QMimeData* Data);

} // namespace pyralo
