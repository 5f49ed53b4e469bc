#include "AppPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <dlfcn.h>
#include <link.h>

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

QString LoadedFileOf(const void* address) {
    Dl_info info;
    link_map* map = nullptr;
    const bool found =
        ::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) != 0;
    // The program itself has no name of its own there.
    if (found && map && map->l_name && map->l_name[0] != '\0')
        return QFileInfo(QString::fromLocal8Bit(map->l_name)).canonicalFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

} // namespace pyralo
