/*
 * Lists the hardware ttys by reading the link of each class/tty entry and deciding from its text:
 * virtual targets are dropped, and those containing "/usb" are resolved to a full path and walked
 * upwards for their vendor and product. The "dev" attribute supplies the sort key, so the
 * arbitrary order of readdir never reaches the caller. Failing to open the class folder gives
 * nullopt, while a single unreadable entry is skipped and the others still come back.
 */
#include "SysfsTtyScan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace pyralo {

namespace {

// A small sysfs attribute (a line of text), or an empty text where there is none.
QByteArray ReadAttribute(int dirFd, const QByteArray& path) {
    const int fd = ::openat(dirFd, path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char buffer[64];
    // read() adds no terminator, so n bounds the text; trimmed() then drops the newline sysfs puts
    // at the end.
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return n > 0 ? QByteArray(buffer, n).trimmed() : QByteArray();
}

// "188:2" from a device's "dev" attribute, as a number that sorts like (major, minor).
std::optional<std::pair<unsigned, unsigned>> DeviceNumber(int classFd, const QByteArray& name) {
    const QByteArray text = ReadAttribute(classFd, name + "/dev");
    const qsizetype colon = text.indexOf(':');
    // Catches both a missing colon (-1) and an empty major number (0).
    if (colon <= 0)
        return std::nullopt;
    bool majorOk = false, minorOk = false;
    const unsigned majorNumber = text.left(colon).toUInt(&majorOk);
    const unsigned minorNumber = text.mid(colon + 1).toUInt(&minorOk);
    if (!majorOk || !minorOk)
        return std::nullopt;
    return std::pair(majorNumber, minorNumber);
}

// The USB device a tty hangs from is the nearest folder above it with an idVendor.
void ReadUsbIdentity(const QByteArray& sysRoot, QByteArray devicePath, TSerialDeviceInfo& info) {
    const QByteArray top = sysRoot + "/devices";
    // Each pass cuts the last folder before testing, so the tty's own folder is never tested. From
    // ".../1-2/1-2:1.0/ttyUSB0" it tests "1-2:1.0", an interface without idVendor, then "1-2", the
    // device that has it. If the walk reaches the top first, both ids stay empty.
    while (devicePath.size() > top.size()) {
        devicePath.truncate(devicePath.lastIndexOf('/'));
        if (::access((devicePath + "/idVendor").constData(), F_OK) == 0) {
            info.vendorId =
                QString::fromLatin1(ReadAttribute(AT_FDCWD, devicePath + "/idVendor")).toLower();
            info.productId =
                QString::fromLatin1(ReadAttribute(AT_FDCWD, devicePath + "/idProduct")).toLower();
            return;
        }
    }
}

// Sysfs links are relative ("../../devices/..."); resolving them by text spares a
// system call for every folder on the way.
QByteArray ResolveClassLink(const QByteArray& classFolder, const QByteArray& target) {
    // The leading '/' yields an empty first part, which join() needs to make the path absolute
    // again. "/sys/class/tty" with "../../devices/x/ttyS0" becomes "/sys/devices/x/ttyS0".
    QList<QByteArray> parts = classFolder.split('/');
    for (const QByteArray& part : target.split('/')) {
        if (part == "..") {
            if (!parts.isEmpty())
                parts.removeLast();
        } else if (!part.isEmpty() && part != ".") {
            parts.append(part);
        }
    }
    return parts.join('/');
}

} // namespace

std::optional<QList<TSerialDeviceInfo>> ScanTtyClass(const QByteArray& SysRoot,
                                                     const QString& DevRoot) {
    const QByteArray classFolder = SysRoot + "/class/tty";
    const int classFd = ::open(classFolder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (classFd < 0)
        return std::nullopt;
    // closedir() also closes the descriptor handed to fdopendir(), so the stream gets a duplicate
    // and classFd stays ours for the relative reads in the loop. A failed dup() gives -1, which
    // fdopendir() refuses.
    DIR* folder = ::fdopendir(::dup(classFd));
    if (!folder) {
        ::close(classFd);
        return std::nullopt;
    }

    std::vector<std::pair<std::pair<unsigned, unsigned>, TSerialDeviceInfo>> found;
    while (const dirent* entry = ::readdir(folder)) {
        const QByteArray name(entry->d_name);
        if (name.startsWith('.'))
            continue;
        char target[PATH_MAX];
        const ssize_t length = ::readlinkat(classFd, entry->d_name, target, sizeof target - 1);
        if (length <= 0)
            continue;
        const QByteArray link(target, length);
        // Consoles and pseudo-terminals have no device behind them: not ports.
        if (link.contains("/devices/virtual/"))
            continue;
        const auto number = DeviceNumber(classFd, name);
        if (!number)
            continue;
        TSerialDeviceInfo info{DevRoot + QLatin1Char('/') + QString::fromLocal8Bit(name), {}, {}};
        if (link.contains("/usb"))
            ReadUsbIdentity(SysRoot, ResolveClassLink(classFolder, link), info);
        found.emplace_back(*number, std::move(info));
    }
    ::closedir(folder);
    ::close(classFd);

    // Only the numbers are compared, major before minor: TSerialDeviceInfo defines equality but no
    // order, so whole pairs could not be sorted.
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<TSerialDeviceInfo> devices;
    devices.reserve(qsizetype(found.size()));
    for (auto& [number, device] : found)
        devices.append(std::move(device));
    return devices;
}

} // namespace pyralo
