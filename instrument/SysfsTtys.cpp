/*
 * Finds the ttys with hardware behind them from symbolic links and small attribute files alone.
 * For each entry of the class folder the scan reads the link, drops virtual devices, takes the
 * device number as sort key, and climbs the device tree for USB IDs only when the link's path runs
 * through a USB bus. The helpers turn a missing or malformed attribute into an empty value, so an
 * odd entry is skipped or left without IDs while the scan goes on.
 */
#include "SysfsTtys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <climits>
#include <utility>

namespace pyralo {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A small sysfs attribute (a line of text), or an empty text where there is none.
std::string readAttribute(int dirFd, const std::string& path) {
    // An absolute path makes openat ignore dirFd, so the same helper serves names relative to the
    // class folder and the full paths of readUsbIdentity.
    const int fd = ::openat(dirFd, path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char buffer[64];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (n <= 0)
        return {};
    std::string text(buffer, static_cast<size_t>(n));
    // Sysfs ends a value with a newline; left in place, "188:2\n" would fail the digit check in
    // decimal.
    while (!text.empty() && isBlank(text.back()))
        text.pop_back();
    const size_t first = static_cast<size_t>(
        std::find_if(text.begin(), text.end(), [](char c) { return !isBlank(c); }) - text.begin());
    return text.substr(first);
}

std::optional<unsigned> decimal(const std::string& text) {
    // Nine digits reach at most 999999999, which fits a 32-bit unsigned, so the sum below cannot
    // overflow.
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    unsigned n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    return n;
}

// "188:2" from a device's "dev" attribute, as a pair that sorts like (major, minor).
std::optional<std::pair<unsigned, unsigned>> deviceNumber(int classFd, const std::string& name) {
    const std::string text = readAttribute(classFd, name + "/dev");
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0)
        return std::nullopt;
    const auto majorNumber = decimal(text.substr(0, colon));
    const auto minorNumber = decimal(text.substr(colon + 1));
    if (!majorNumber || !minorNumber)
        return std::nullopt;
    return std::pair(*majorNumber, *minorNumber);
}

std::string lowerCase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The USB device a tty hangs from is the nearest folder above it with an idVendor.
void readUsbIdentity(const std::string& sysRoot, std::string devicePath, TTtyDevice& device) {
    const std::string top = sysRoot + "/devices";
    // Each pass cuts the last folder before it looks, so the tty's own folder is not tested. The
    // length test ends the climb at the devices folder; a tty with no idVendor above it keeps
    // empty IDs.
    while (devicePath.size() > top.size()) {
        devicePath.resize(devicePath.rfind('/'));
        if (::access((devicePath + "/idVendor").c_str(), F_OK) == 0) {
            device.VendorId = lowerCase(readAttribute(AT_FDCWD, devicePath + "/idVendor"));
            device.ProductId = lowerCase(readAttribute(AT_FDCWD, devicePath + "/idProduct"));
            return;
        }
    }
}

// Sysfs links are relative ("../../devices/..."); resolving them by text spares a
// system call for every folder on the way.
std::string resolveClassLink(const std::string& classFolder, const std::string& target) {
    // The class folder is split without resolving, which keeps the empty part before its leading
    // slash. With "/sys/class/tty" and "../../devices/x" the parts are "", sys, class, tty; the
    // two ".." remove tty and class, and joining gives "/sys/devices/x".
    std::vector<std::string> parts;
    const auto split = [&](const std::string& path, bool resolve) {
        size_t start = 0;
        while (start <= path.size()) {
            const size_t slash = std::min(path.find('/', start), path.size());
            const std::string part = path.substr(start, slash - start);
            if (resolve && part == "..") {
                if (!parts.empty())
                    parts.pop_back();
            } else if (!resolve || (!part.empty() && part != ".")) {
                parts.push_back(part);
            }
            start = slash + 1;
        }
    };
    split(classFolder, false);
    split(target, true);
    std::string joined;
    for (size_t i = 0; i < parts.size(); ++i)
        joined += (i ? "/" : "") + parts[i];
    return joined;
}

} // namespace

std::optional<std::vector<TTtyDevice>> ScanSysfsTtys(const std::string& SysRoot,
                                                     const std::string& DevRoot) {
    const std::string classFolder = SysRoot + "/class/tty";
    const int classFd = ::open(classFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (classFd < 0)
        return std::nullopt;
    // The directory stream takes over the descriptor it is given and closedir closes it. The
    // duplicate leaves classFd open for the readlinkat and openat calls inside the loop.
    DIR* folder = ::fdopendir(::dup(classFd));
    if (!folder) {
        ::close(classFd);
        return std::nullopt;
    }

    std::vector<std::pair<std::pair<unsigned, unsigned>, TTtyDevice>> found;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name(entry->d_name);
        if (name.starts_with('.'))
            continue;
        char target[PATH_MAX];
        // readlinkat adds no terminating zero, so the text is built from the returned length. An
        // entry that is not a link gives -1 and is skipped.
        const ssize_t length = ::readlinkat(classFd, entry->d_name, target, sizeof target - 1);
        if (length <= 0)
            continue;
        const std::string link(target, static_cast<size_t>(length));
        // Consoles and pseudo-terminals have no device behind them: not ports.
        if (link.find("/devices/virtual/") != std::string::npos)
            continue;
        const auto number = deviceNumber(classFd, name);
        if (!number)
            continue;
        TTtyDevice device{DevRoot + '/' + name, {}, {}};
        if (link.find("/usb") != std::string::npos)
            readUsbIdentity(SysRoot, resolveClassLink(classFolder, link), device);
        found.emplace_back(*number, std::move(device));
    }
    ::closedir(folder);
    ::close(classFd);

    // Only the number pairs are compared, major first; entries with equal numbers keep the order
    // in which readdir gave them.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<TTtyDevice> devices;
    devices.reserve(found.size());
    for (auto& [number, device] : found)
        devices.push_back(std::move(device));
    return devices;
}

} // namespace pyralo
