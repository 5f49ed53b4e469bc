#include "CertificateName.h"

#include "CertificateError.h"

#include <QDir>
#include <QFileInfo>

namespace pyralo {

namespace {

bool refusedInName(QChar c) {
    // Separators of both systems, what Windows refuses in names, and controls.
    static const QString refused = QStringLiteral("/\\<>:\"|?*");
    return c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control ||
           refused.contains(c);
}

// An instrument text as a piece of a file name: nothing that could name a
// folder or climb out of one.
QString safePiece(const QString& text) {
    QString out = text;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const bool dotRun = text[i] == u'.' && ((i > 0 && text[i - 1] == u'.') ||
                                                (i + 1 < text.size() && text[i + 1] == u'.'));
        if (refusedInName(text[i]) || dotRun)
            out[i] = u'_';
    }
    return out;
}

QString twoDigits(int v) {
    return QStringLiteral("%1").arg(v, 2, 10, QChar(u'0'));
}

} // namespace

QString certificateName(const QString& deviceName, const QString& serialNumber,
                        const TClockDate& date) {
    QString device = deviceName.trimmed().left(2);
    while (device.size() < 2)
        device += u'_';
    device = safePiece(device);
    // A leading dot would hide the file.
    if (device.startsWith(u'.'))
        device[0] = u'_';
    const QString day = QStringLiteral("%1").arg(date.Year, 4, 10, QChar(u'0')) +
                        twoDigits(date.Mon) + twoDigits(date.Day);
    return device + u'-' + safePiece(serialNumber.trimmed()) + u'-' + day;
}

QString certificatePath(const QString& folder, const QString& name, const QString& suffix) {
    const QString file = name + suffix;
    const QDir dir(folder.isEmpty() ? QDir::currentPath() : folder);
    const QString path = QDir::cleanPath(dir.absoluteFilePath(file));
    // The name must be one plain entry of the folder, whatever it holds.
    if (name.isEmpty() || file == u'.' || file == QStringLiteral("..") || file.contains(u'/') ||
        file.contains(QChar(0)) ||
        QFileInfo(path).absolutePath() != QDir::cleanPath(dir.absolutePath()))
        throw ECertificateError(
            QStringLiteral("The certificate name \"%1\" does not stay in the folder \"%2\"")
                .arg(file, QDir::toNativeSeparators(dir.absolutePath())));
    return path;
}

} // namespace pyralo
