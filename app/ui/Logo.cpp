/*
 * Decodes the logo from the program's built-in resources on each call.
 */
#include "Logo.h"

#include <QImageReader>

namespace pyralo {

QPixmap LogoPixmap() {
    QImageReader reader(QStringLiteral(":/pyralo/logo.png"), "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

} // namespace pyralo
