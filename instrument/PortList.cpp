/*
 * Lists serial ports in numeric order and explains a denied port from its file mode, owner and
 * group. The hint tells three cases apart: joining the group would not help, the user is listed
 * but the session does not have the group yet, or the user still has to be added.
 */
#include "PortList.h"

#include <QFile>
#include <QSerialPortInfo>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace pyralo {

namespace {

// "/dev/ttyUSB10" -> ("/dev/ttyUSB", 10), so numbered ports sort by number.
std::pair<QString, qulonglong> NaturalKey(const QString& path)
{
    // Walks back over the trailing digits; a path without any gets the number 0, as an empty
    // string does not convert.
    qsizetype digitsStart = path.size();
    while (digitsStart > 0 && path[digitsStart - 1].isDigit())
        --digitsStart;
    return {path.left(digitsStart), path.mid(digitsStart).toULongLong()};
}

QString GroupName(gid_t group)
{
    const struct group* entry = getgrgid(group);
    // getgrgid returns static storage that a later call may overwrite, so the name is copied out.
    return entry ? QString::fromLocal8Bit(entry->gr_name) : QString();
}

// Member per the group database, which takes effect only at the next login.
bool UserIsListedInGroup(const QString& groupName)
{
    const struct passwd* user = getpwuid(geteuid());
    if (!user)
        return false;
    int count = 64;
    std::vector<gid_t> groups(count);
    // When the array is too small, getgrouplist returns -1 and puts the needed number in count,
    // hence the resize and second call. On success count is the number of groups filled in.
    if (getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) {
        groups.resize(count);
        if (getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0)
            return false;
    }
    groups.resize(count);
    return std::any_of(groups.begin(), groups.end(), [&](gid_t g) { return GroupName(g) == groupName; });
}

} // namespace

QStringList AvailableSerialPorts()
{
    QStringList ports;
    for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts())
        ports.append(port.systemLocation());
    std::sort(ports.begin(), ports.end(),
              [](const QString& a, const QString& b) { return NaturalKey(a) < NaturalKey(b); });
    return ports;
}

QString PortPermissionHint(const QString& devicePath)
{
    const QByteArray path = QFile::encodeName(devicePath);
    struct stat status {};
    if (path.isEmpty() || stat(path.constData(), &status) != 0 || access(path.constData(), R_OK | W_OK) == 0)
        return {};

    const QString group = GroupName(status.st_gid);
    // Both bits are required: mode 0660 passes, 0640 does not.
    const bool groupMayUse = (status.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    // Group membership helps only when the group, not the owner entry, decides.
    if (!groupMayUse || group.isEmpty() || status.st_gid == 0 || status.st_uid == geteuid())
        return QStringLiteral("You may not open %1. Ask your administrator for read and write access to it.")
            .arg(devicePath);
    if (UserIsListedInGroup(group))
        return QStringLiteral("Your user is already in the %1 group, but not in this session yet: "
                              "log out and in again.")
            .arg(group);
    // The single arg call fills both %1 places.
    return QStringLiteral("Add your user to the %1 group: sudo usermod -aG %1 $USER, then log in again.").arg(group);
}

} // namespace pyralo
