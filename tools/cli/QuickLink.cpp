#include "QuickLink.h"

#include "AdministratorFileCheck.h"
#include "AppPaths.h"
#include "ClockRange.h"
#include "ConnectedFactsText.h"
#include "DateTimeText.h"
#include "LinkReports.h"
#include "LinkSession.h"
#include "PlainStrings.h"
#include "PosixSerialPort.h"
#include "SqliteJournal.h"
#include "SysfsTtys.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace pyralo::cli {

namespace {

enum class TQuickKind { Identity, ClockGet, ClockSetNow, ClockSetTime };

struct TQuickCommand {
    std::string Port; // empty: find the instrument's cable
    bool Json = false;
    TQuickKind Kind = TQuickKind::Identity;
    TDateTime Time = 0; // ClockSetTime
};

// The command line as the full program reads it (options before the command),
// when it is one of the commands served here.
std::optional<TQuickCommand> parseCommandLine(int argc, char** argv) {
    TQuickCommand q;
    std::vector<std::string_view> command;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        // What Qt reads the arguments as; anything else it would read with
        // replacement characters, so such a line is left to it.
        if (!IsUtf8(arg))
            return std::nullopt;
        if (!command.empty()) {
            command.push_back(arg);
        } else if (arg == "--json") {
            q.Json = true;
        } else if (arg == "--port") {
            if (i + 1 >= argc || !IsUtf8(argv[i + 1]))
                return std::nullopt;
            q.Port = argv[++i];
        } else if (arg.starts_with("--port=")) {
            q.Port = arg.substr(7);
        } else if (arg.starts_with("-")) {
            return std::nullopt;
        } else {
            command.push_back(arg);
        }
    }
    if (command.size() == 1 && command[0] == "identity") {
        q.Kind = TQuickKind::Identity;
    } else if (command.size() == 2 && command[0] == "clock" && command[1] == "get") {
        q.Kind = TQuickKind::ClockGet;
    } else if (command.size() == 3 && command[0] == "clock" && command[1] == "set") {
        if (command[2] == "now") {
            q.Kind = TQuickKind::ClockSetNow;
        } else {
            // A time the full program refuses gets its usage message there.
            const std::optional<TDateTime> time = DateTimeFromDigits(command[2]);
            if (!time || !ClockCanHold(*time))
                return std::nullopt;
            q.Kind = TQuickKind::ClockSetTime;
            q.Time = *time;
        }
    } else {
        return std::nullopt;
    }
    return q;
}

bool exists(const std::string& path) {
    struct stat node {};
    return !path.empty() && ::stat(path.c_str(), &node) == 0;
}

// Qt reads its logging rules and message pattern from these; with any of them
// the link's traffic dump or the form of its warnings may differ from the
// defaults this path writes, so the Qt program answers.
bool qtLoggingConfigured() {
    for (const char* variable :
         {"QT_LOGGING_RULES", "QT_LOGGING_CONF", "QT_MESSAGE_PATTERN", "QT_FATAL_WARNINGS",
          "QT_FATAL_CRITICALS", "QT_FORCE_STDERR_LOGGING", "QT_ASSUME_STDERR_HAS_CONSOLE",
          "QT_LOGGING_TO_CONSOLE", "QT_LOGGING_DEBUG"})
        if (std::getenv(variable))
            return true;
    std::vector<std::string> folders = {"/usr/share/qt6"};
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    if (configHome && *configHome)
        folders.push_back(std::string(configHome) + "/QtProject");
    else // Qt's home is "/" without $HOME
        folders.push_back(std::string(home && *home ? home : "") + "/.config/QtProject");
    const char* configDirs = std::getenv("XDG_CONFIG_DIRS");
    std::string_view dirs = configDirs && *configDirs ? configDirs : "/etc/xdg";
    while (!dirs.empty()) {
        const size_t colon = std::min(dirs.find(':'), dirs.size());
        if (colon > 0)
            folders.push_back(std::string(dirs.substr(0, colon)) + "/QtProject");
        dirs.remove_prefix(std::min(colon + 1, dirs.size()));
    }
    for (const std::string& folder : folders)
        if (exists(folder + "/qtlogging.ini"))
            return true;
    return false;
}

void writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // as the Qt programs, which do not check their output either
        done += static_cast<size_t>(n);
    }
}

// The instrument's cable as the Qt link's cable watch finds it: the first
// serial device on USB 0403:6015 in device-number order, then the first of the
// PYRALO_EXTRA_CABLES (':'-separated) that exists. Empty when there is none.
std::string findCable(const std::string& extraCables) {
    std::vector<TTtyDevice> devices = ScanSysfsTtys().value_or(std::vector<TTtyDevice>{});
    std::string_view rest = extraCables;
    while (!rest.empty()) {
        const size_t colon = std::min(rest.find(':'), rest.size());
        if (std::string path(rest.substr(0, colon)); exists(path))
            devices.push_back({path, "0403", "6015"});
        rest.remove_prefix(std::min(colon + 1, rest.size()));
    }
    for (const TTtyDevice& device : devices)
        if (device.VendorId == "0403" && device.ProductId == "6015" && !device.DevicePath.empty())
            return device.DevicePath;
    return {};
}

// The PC's local wall-clock time to the millisecond, as plain calendar fields
// (the instrument's clock has no zone).
TDateTime wallClockNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    TDateTime value = 0;
    TryEncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                      local.tm_min, local.tm_sec, static_cast<int>(now.tv_nsec / 1000000), value);
    return value;
}

// What recording the "connected" event needs, settled before anything is sent.
struct TRecording {
    std::unique_ptr<TSqliteJournal> Journal;
    std::string Station;
    std::string User;
};

std::optional<TRecording> openRecording() {
    const std::optional<std::string> path = DefaultJournalPath();
    const std::optional<std::string> station = EventStationName();
    const std::optional<std::string> user = EventUserName();
    if (!path || !station || !user)
        return std::nullopt;
    std::unique_ptr<TSqliteJournal> journal = TSqliteJournal::OpenForAppend(*path);
    if (!journal)
        return std::nullopt;
    return TRecording{std::move(journal), *station, *user};
}

void recordConnected(TRecording& recording, const TFactorySettings& factory,
                     const std::string& clock, const std::string& payload) {
    TJournalRow row;
    row.Id = NewEventId();
    row.Station = recording.Station;
    row.User = recording.User;
    row.PcTime = EventUtcTimeNow();
    row.InstrumentClock = clock;
    row.Serial = TextFieldUtf8(factory.SerialNumber);
    row.DeviceName = TextFieldUtf8(factory.DeviceName);
    row.Kind = "connected";
    row.Payload = payload;
    // A record that cannot be kept is said once, as the Qt programs say it.
    if (const std::string notice = recording.Journal->Record(row, row.Kind); !notice.empty())
        writeAll(STDERR_FILENO, "warning: " + notice + '\n');
}

// The command on an open link: its output, or an exception with the message.
std::string runCommand(TLinkSession& link, const TQuickCommand& q, TRecording* recording) {
    switch (q.Kind) {
    case TQuickKind::Identity: {
        const TFactorySettings f = link.GetFactorySettings();
        const TCalibrationSettings c = link.GetCalibrationSettings();
        recordConnected(*recording, f, {}, ConnectedPayloadText(f, c));
        return IdentityReport(f, c, q.Json);
    }
    case TQuickKind::ClockGet:
        return ClockReport(link.GetPyraloTimeDate(), q.Json);
    case TQuickKind::ClockSetNow: {
        // The window's SYNC: how far the clock was off is recorded. The requests
        // go in the full program's order.
        const TDateTime before = link.GetPyraloTimeDate();
        const TDateTime value = wallClockNow();
        link.SetPyraloTimeDate(value);
        const TFactorySettings f = link.GetFactorySettings();
        const TDateTime after = link.GetPyraloTimeDate();
        const TCalibrationSettings c = link.GetCalibrationSettings();
        recordConnected(*recording, f, IsoDateTimeTextPlain(after),
                        ConnectedPayloadText(f, c, TClockSync{before, value, after}));
        return q.Json ? ClockReport(value, true) : std::string();
    }
    case TQuickKind::ClockSetTime:
        link.SetPyraloTimeDate(q.Time);
        return q.Json ? ClockReport(q.Time, true) : std::string();
    }
    return {};
}

} // namespace

std::optional<int> RunQuickLinkCommand(int argc, char** argv) {
    const std::optional<TQuickCommand> q = parseCommandLine(argc, argv);
    if (!q || qtLoggingConfigured())
        return std::nullopt;
    // A refused administrator's file is warned about in the Qt program's words.
    const std::string folder = SystemConfigFolder;
    if (CheckAdministratorFile(folder, SettingsFileName, folder + '/' + SettingsFileName).State ==
        TAdministratorFileCheck::Refused)
        return std::nullopt;
    std::optional<TRecording> recording;
    if (q->Kind == TQuickKind::Identity || q->Kind == TQuickKind::ClockSetNow) {
        recording = openRecording();
        if (!recording)
            return std::nullopt;
    }

    std::string port = q->Port;
    if (port.empty()) {
        const char* extra = std::getenv("PYRALO_EXTRA_CABLES");
        if (extra && !IsUtf8(extra))
            return std::nullopt;
        port = findCable(extra ? extra : "");
        if (port.empty()) {
            writeAll(STDERR_FILENO, "No PYRALO cable found (USB 0403:6015); name a port "
                                    "with --port.\n");
            return 1;
        }
    }
    if (!exists(port)) {
        writeAll(STDERR_FILENO, "No serial port at " + port + ".\n");
        return 1;
    }
    if (!IsCleanAbsolutePath(port))
        return std::nullopt;
    // Past a file-size limit a write should fail and be said, not end the program.
    std::signal(SIGXFSZ, SIG_IGN);
    std::unique_ptr<TPosixSerialPort> tty = TPosixSerialPort::Open(port);
    if (!tty)
        return std::nullopt;
    TLinkSession link(*tty);
    tty->Attach(link);
    tty->OnLost = [] {
        writeAll(STDERR_FILENO, std::string(LinkLogCategory) + ": " + SerialPortLostWarning + '\n');
    };
    try {
        const std::string output = runCommand(link, *q, recording ? &*recording : nullptr);
        writeAll(STDOUT_FILENO, output);
        return 0;
    } catch (const std::exception& e) {
        writeAll(STDERR_FILENO, std::string(e.what()) + '\n');
    }
    return 1;
}

} // namespace pyralo::cli
