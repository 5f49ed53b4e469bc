/*
 * Carries the verdict of CheckAdministratorFile over into Qt types, and logs refusals on request.
 * Reading itself logs nothing, so a caller that wants a refusal reported passes the result on to
 * WarnIfRefused.
 */
#include "AdministratorFile.h"

#include "AdministratorFileCheck.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

namespace pyralo {

namespace {

Q_LOGGING_CATEGORY(lcAdministratorFile, "pyralo.settings")

} // namespace

TAdministratorFile ReadAdministratorFile(const QString& path, uid_t trustedOwner) {
    // The path is split lexically: "/etc/pyralo/PYRALO.ini" gives folder "/etc/pyralo" and name
    // "PYRALO.ini". A relative path is resolved against the current directory.
    const QFileInfo info(path);
    const TAdministratorFileCheck check =
        CheckAdministratorFile(QFile::encodeName(info.absolutePath()).toStdString(),
                               QFile::encodeName(info.fileName()).toStdString(),
                               QFile::encodeName(path).toStdString(), trustedOwner);
    TAdministratorFile file;
    file.Path = path;
    switch (check.State) {
    case TAdministratorFileCheck::Missing:
        // State keeps its default, asMissing.
        break;
    case TAdministratorFileCheck::Refused:
        file.State = TAdministratorFile::asRefused;
        // The reason holds file-name bytes and strerror text, both in the local encoding.
        file.Reason = QString::fromLocal8Bit(check.Reason);
        break;
    case TAdministratorFileCheck::Trusted:
        file.State = TAdministratorFile::asTrusted;
        file.Content = QByteArray::fromStdString(check.Content);
        break;
    }
    return file;
}

void WarnIfRefused(const TAdministratorFile& file, const QString& consequence) {
    if (file.State == TAdministratorFile::asRefused)
        qCWarning(lcAdministratorFile).noquote() << "Ignoring" << file.Path << "-" << file.Reason + ";" << consequence;
}

} // namespace pyralo
