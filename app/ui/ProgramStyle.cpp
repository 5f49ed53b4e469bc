/*
 * Answers one icon request itself, the command link's arrow, and leaves the others to the base
 * style. The arrow follows the text direction of the style option, or without one that of the
 * widget, or else that of the application.
 */
#include "ProgramStyle.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QStyleOption>

namespace pyralo {

namespace {

QIcon PngIcon(const QString& file) {
    QImageReader reader(file, "png");
    reader.setAutoDetectImageFormat(false);
    return QIcon(QPixmap::fromImage(reader.read()));
}

} // namespace

QIcon TProgramStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption* option,
                                  const QWidget* widget) const {
    if (standardIcon != SP_CommandLink)
        return QProxyStyle::standardIcon(standardIcon, option, widget);
    // The common style's arrow for a command link, pointing along the text.
    const Qt::LayoutDirection direction =
        option ? option->direction
               : (widget ? widget->layoutDirection() : QGuiApplication::layoutDirection());
    // Both arrows are decoded at the first command-link request, whichever direction it wants, and
    // kept for later ones.
    static const QIcon right =
        PngIcon(QStringLiteral(":/qt-project.org/styles/commonstyle/images/right-16.png"));
    static const QIcon left =
        PngIcon(QStringLiteral(":/qt-project.org/styles/commonstyle/images/left-16.png"));
    return direction == Qt::RightToLeft ? left : right;
}

} // namespace pyralo
