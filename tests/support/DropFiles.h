// What a drag of files delivers when it is let go over a window: the enter
// event, then the drop, with the files' URLs. The offscreen platform has no real
// drag, so tests send these two as the drag source would.
#pragma once

#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace pyralo::test {

struct TDropResult {
    bool Entered = false; // the window took the drag
    bool Dropped = false; // and the drop
};

inline TDropResult DropFiles(QWidget* Target, const QStringList& Files) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& f : Files)
        urls << QUrl::fromLocalFile(f);
    data.setUrls(urls);
    const QPoint at = Target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Target, &enter);
    TDropResult result{enter.isAccepted(), false};
    if (!result.Entered)
        return result;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Target, &drop);
    result.Dropped = drop.isAccepted();
    return result;
}

} // namespace pyralo::test
