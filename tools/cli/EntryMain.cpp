// pyralo2-cli's entry point. `firmware check` needs neither Qt nor the
// instrument link, and loading and starting those libraries (Qt Core, ICU, the
// serial port, udev) costs several times more than reading a few MB of
// S-records. So this small program, linked without them, answers that command
// itself, through the same report function the full program uses. Scripts poll
// instruments with identity and clock in loops, where starting Qt Core alone
// costs more than the exchange: this program answers those too (QuickLink.h),
// over the link's Qt-free protocol core and a POSIX tty. Whatever of them it
// leaves (a first use of the station records, a busy port, Qt's logging
// switched on), calibration and memory go to pyralo2-cli-link, which loads Qt Core and
// the serial port but nothing of the windows, printing or certificates; every
// other command line goes unchanged to pyralo2-cli-full. execv() keeps the process,
// its PID, its open files and its signals, so a script or a service manager
// sees one program. Both programs are found through /proc/self/exe, beside this
// one (a build tree) or else in the program library folder that an
// installation puts them in (/usr/bin/pyralo2-cli starts
// /usr/lib/pyralo2/pyralo2-cli-full); never through the search path or the
// environment, so nothing a user sets can make it start another program.
#include "FirmwareCheck.h"
#include "QuickLink.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

using namespace pyralo;

namespace {

constexpr char FullProgram[] = "pyralo2-cli-full";
constexpr char LinkProgram[] = "pyralo2-cli-link";
// Where an installation puts the full program, relative to this program's folder.
#ifndef PYRALO_CLI_FULL_FROM_BINDIR
#error "PYRALO_CLI_FULL_FROM_BINDIR must come from the build (the installation's layout)"
#endif
constexpr char InstalledFolder[] = PYRALO_CLI_FULL_FROM_BINDIR;

// True when the arguments are exactly `firmware check FILE [--json]` (--json
// anywhere after "check", as the full program accepts it). Anything else,
// usage errors included, is the full program's to answer.
bool isPlainFirmwareCheck(int argc, char** argv, const char*& file, bool& json) {
    if (argc < 4 || std::string_view(argv[1]) != "firmware" || std::string_view(argv[2]) != "check")
        return false;
    file = nullptr;
    json = false;
    for (int i = 3; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg == "--json")
            json = true;
        else if (arg.starts_with("--") || file)
            return false;
        else
            file = argv[i];
    }
    return file != nullptr;
}

int check(const char* file, bool json) {
    try {
        const std::string report = FirmwareCheckReport(file, json);
        std::fwrite(report.data(), 1, report.size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

// True when the command (the first word after the options, read as the full
// program reads them) is one pyralo2-cli-link serves. Its arguments are not
// checked here: that program answers a wrong one as the full program does. A
// command line with no command or an unknown option is the full program's.
bool isLinkCommand(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg == "--json" || arg.starts_with("--port="))
            continue;
        if (arg == "--port") {
            ++i;
            continue;
        }
        if (arg.starts_with("-"))
            return false;
        return arg == "identity" || arg == "clock" || arg == "calibration" || arg == "memory";
    }
    return false;
}

// The folders the other programs may be in, in order: this program's own, then
// the installation's library folder. Empty when this program's own folder is unknown.
std::vector<std::string> programFolders() {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return {};
    std::string folder(self, static_cast<size_t>(n));
    folder.erase(folder.rfind('/'));
    std::string installed = folder;
    std::string_view relative = InstalledFolder;
    while (relative.starts_with("../")) {
        const size_t slash = installed.rfind('/');
        installed.erase(slash == std::string::npos ? 0 : slash);
        relative.remove_prefix(3);
    }
    return {folder + '/', installed + '/' + std::string(relative) + '/'};
}

} // namespace

int main(int argc, char** argv) {
    const char* file = nullptr;
    bool json = false;
    if (isPlainFirmwareCheck(argc, argv, file, json)) {
        // A file that cannot be opened is reported in the user's language, as the
        // full program does; only the categories that message needs (LC_ALL
        // would load every category's data for nothing).
        std::setlocale(LC_CTYPE, "");
        std::setlocale(LC_MESSAGES, "");
        return check(file, json);
    }
    if (const std::optional<int> status = cli::RunQuickLinkCommand(argc, argv))
        return *status;
    const std::vector<std::string> folders = programFolders();
    if (folders.empty()) {
        std::fprintf(stderr, "pyralo2-cli: cannot find its own folder: %s\n", std::strerror(errno));
        return 1;
    }
    // argv[0] stays as typed: the programs name themselves after it. The full
    // program serves the link commands too, so a folder without the link
    // program (or one it cannot start) still answers them.
    if (isLinkCommand(argc, argv))
        for (const std::string& folder : folders)
            ::execv((folder + LinkProgram).c_str(), argv);
    for (const std::string& folder : folders) {
        const std::string full = folder + FullProgram;
        ::execv(full.c_str(), argv);
        if (errno != ENOENT) {
            std::fprintf(stderr, "pyralo2-cli: cannot start %s: %s\n", full.c_str(),
                         std::strerror(errno));
            return 1;
        }
    }
    std::fprintf(stderr, "pyralo2-cli: cannot start %s: neither %s nor %s exists\n", FullProgram,
                 (folders[0] + FullProgram).c_str(), (folders[1] + FullProgram).c_str());
    return 1;
}
