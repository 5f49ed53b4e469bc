/*
 * Picks the kept downloads out of a drop by file name alone, without opening them; null data or no
 * URLs gives an empty list.
 */
#include "DroppedDownloads.h"

#include "RawDownloadFile.h"

#include <QMimeData>
#include <QUrl>

namespace pyralo {

QStringList DroppedDownloads(const QMimeData* Data) {
    QStringList files;
    if (!Data || !Data->hasUrls())
        return files;
    for (const QUrl& url : Data->urls())
        if (url.isLocalFile() &&
            url.toLocalFile().endsWith(RawDownloadFileExtension, Qt::CaseInsensitive))
            files << url.toLocalFile();
    return files;
}

} // namespace pyralo
