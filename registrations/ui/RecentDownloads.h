// The downloads opened or kept lately, newest first, in the user's settings:
// "Open download..." offers them, and says which were taken off the list
// because their file is gone.
#pragma once

#include <QString>
#include <QStringList>

namespace pyralo {

class TGlobalData;

inline const QString RecentDownloadsSection = QStringLiteral("RecentDownloads");

// File at the front of Recent, once (same absolute path), at most Limit files.
QStringList WithRecentFile(const QStringList& Recent, const QString& File, int Limit);

// What the list says about files that are gone: "No longer found and taken off
// the list: a.pyralo, b.pyralo"; empty when none are.
QString MissingRecentNote(const QStringList& Missing);

class TRecentDownloads {
public:
    // No store: nothing is remembered or offered.
    explicit TRecentDownloads(TGlobalData* Store) : FStore(Store) {}

    struct TOffer {
        QStringList Files; // those that still exist, newest first
        QString Note;      // which were taken off the list; empty when none
    };
    // The list, without the files that are gone; those are dropped from the
    // settings too.
    TOffer Offer() const;
    // File becomes the newest.
    void Remember(const QString& File) const;
    // Files in turn, the first ending up newest; the list is written once.
    void Remember(const QStringList& Files) const;

private:
    // A settings file that cannot be read or written costs the list, nothing else:
    // the download itself is kept or opened all the same.
    QStringList Recall() const;
    void Save(const QStringList& Files) const;

    TGlobalData* FStore;
};

} // namespace pyralo
