#include "AppPaths.h"

#include <QDir>
#include <QStandardPaths>

namespace pyralo {

namespace {

QString FolderFromEnvironment(const char* variable)
{
    return QDir::cleanPath(qEnvironmentVariable(variable));
}

} // namespace

QString CommonAppDataPath()
{
    QString folder = FolderFromEnvironment("PYRALO_CONFIG_DIR");
    if (folder.isEmpty())
        // Follows $XDG_CONFIG_HOME and falls back to ~/.config as the XDG rules say.
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/PYRALO");
    // A folder that cannot be made shows up later as "Unable to write to ...".
    QDir().mkpath(folder);
    return folder;
}

QString AppFilesPath()
{
    return CommonAppDataPath();
}

QString SystemConfigPath()
{
    return QString::fromLatin1(SystemConfigFolder);
}

} // namespace pyralo
