/*
 * Keeps the list of recent files by reading it from the store, changing it and writing it back. No
 * copy stays in the object, so a call works on what the settings hold at that moment. Recall and
 * Save are the way to the store for Offer and Remember, and they catch its exceptions and log
 * them.
 */
#include "RecentDownloads.h"

#include <algorithm>

#include "dmGlobalData.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <exception>

namespace pyralo {

// Paths are compared in absolute form, so a relative and an absolute spelling of one file count as
// the same. With a limit of 3, putting b on the list a, b, c gives b, a, c. The entries kept stay
// spelled as they were.
QStringList WithRecentFile(const QStringList& Recent, const QString& File, int Limit) {
    const QString absolute = QFileInfo(File).absoluteFilePath();
    QStringList files{absolute};
    for (const QString& f : Recent)
        if (files.size() < Limit && QFileInfo(f).absoluteFilePath() != absolute)
            files << f;
    return files;
}

QString MissingRecentNote(const QStringList& Missing) {
    if (Missing.isEmpty())
        return {};
    QStringList names;
    for (const QString& file : Missing)
        names << QFileInfo(file).fileName();
    return QStringLiteral("No longer found and taken off the list: %1")
        .arg(names.join(QStringLiteral(", ")));
}

TRecentDownloads::TOffer TRecentDownloads::Offer() const {
    TOffer offer;
    QStringList missing;
    // Both lists keep the order of the settings. A folder that now has the file's name counts as
    // gone too.
    for (const QString& file : Recall())
        (QFileInfo(file).isFile() ? offer.Files : missing) << file;
    // The settings are written only when something was dropped.
    if (!missing.isEmpty()) {
        Save(offer.Files);
        offer.Note = MissingRecentNote(missing);
    }
    return offer;
}

void TRecentDownloads::Remember(const QString& File) const {
    Remember(QStringList{File});
}

void TRecentDownloads::Remember(const QStringList& Files) const {
    if (!FStore || Files.isEmpty())
        return;
    QStringList recent = Recall();
    // The list holds only so many: the rest of a long choice would drop out anyway.
    const qsizetype first = std::max<qsizetype>(0, Files.size() - TGlobalData::RecentFileCount);
    for (qsizetype i = Files.size(); i-- > first;)
        if (!Files[i].isEmpty())
            recent = WithRecentFile(recent, Files[i], TGlobalData::RecentFileCount);
    Save(recent);
}

QStringList TRecentDownloads::Recall() const {
    if (!FStore)
        return {};
    try {
        return FStore->RecallRecentFiles(RecentDownloadsSection);
    } catch (const std::exception& e) {
        qWarning().noquote() << "The recent downloads could not be read:" << e.what();
        return {};
    }
}

void TRecentDownloads::Save(const QStringList& Files) const {
    if (!FStore)
        return;
    try {
        FStore->SaveRecentFiles(RecentDownloadsSection, Files);
    } catch (const std::exception& e) {
        qWarning().noquote() << "The recent downloads could not be kept:" << e.what();
    }
}

} // namespace pyralo
