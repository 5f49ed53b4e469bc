#include "SqliteJournal.h"

#include "JsonText.h"
#include "PlainStrings.h"
#include "SqliteLibrary.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#ifndef PYRALO_SQLITE_SCHEMA_VERSION
#error "PYRALO_SQLITE_SCHEMA_VERSION must come from the build (the number of SQLite migrations)"
#endif

namespace pyralo {

namespace {

constexpr int KnownVersion = PYRALO_SQLITE_SCHEMA_VERSION;

// Loaded by OpenForAppend before any other use.
const TSqliteLibrary& Sql() {
    return *SqliteLibrary();
}
// A writer elsewhere (the window and a script at once) is waited for as the Qt
// programs wait for it.
constexpr int BusyTimeoutMs = 2000;

// Qt's SQLite driver reports a failed statement as the engine's message and its
// own: "database is locked Unable to fetch row".
std::string engineError(sqlite3* db, const char* driverText) {
    return std::string(Sql().errmsg(db)) + ' ' + driverText;
}

// One statement run as QSqlQuery::exec runs it; the result's first column in
// *value when asked for. Empty on success, else the error as Qt phrases it.
std::string execStatement(sqlite3* db, const char* sql, std::string* value = nullptr) {
    sqlite3_stmt* statement = nullptr;
    if (Sql().prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        std::string error = engineError(db, "Unable to execute statement");
        Sql().finalize(statement);
        return error;
    }
    std::string error;
    const int step = Sql().step(statement);
    if (step == SQLITE_ROW && value) {
        const unsigned char* text = Sql().column_text(statement, 0);
        *value = text ? reinterpret_cast<const char*>(text) : "";
    } else if (step != SQLITE_ROW && step != SQLITE_DONE) {
        if (step == SQLITE_ERROR)
            Sql().reset(statement);
        error = engineError(db, "Unable to fetch row");
    }
    Sql().finalize(statement);
    return error;
}

// Appends under an exclusive lock, owner-only, so two programs' lines never mix.
bool appendPrivately(const std::string& path, const std::string& line) {
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    ::flock(fd, LOCK_EX);
    const bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
                    ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace

std::optional<std::string> DefaultJournalPath() {
    std::string base;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) {
        base = data;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::string(home) + "/.local/share";
    } else {
        return std::nullopt;
    }
    if (!IsCleanAbsolutePath(base) || !IsUtf8(base))
        return std::nullopt;
    return base + "/PYRALO2/records.sqlite";
}

std::string JournalFallbackPath(const std::string& journal) {
    return journal + ".fallback.jsonl";
}

std::string NewEventId() {
    uint8_t b[16];
    size_t got = 0;
    while (got < sizeof b) {
        const ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
        if (n > 0)
            got += static_cast<size_t>(n);
        else if (errno != EINTR)
            std::abort(); // the kernel's generator does not fail on Linux 3.17 and later
    }
    // Version 4 (random), variant 1, as QUuid::createUuid() makes them.
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
    constexpr char Hex[] = "0123456789abcdef";
    std::string id;
    for (size_t i = 0; i < sizeof b; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            id += '-';
        id += Hex[b[i] >> 4];
        id += Hex[b[i] & 0xF];
    }
    return id;
}

std::optional<std::string> EventStationName() {
    utsname u{};
    if (::uname(&u) != 0)
        return std::string();
    std::string name = u.nodename;
    return IsUtf8(name) ? std::optional(name) : std::nullopt;
}

std::optional<std::string> EventUserName() {
    // The account, not $USER: a variable anyone can set would put a colleague's
    // name on the records.
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name) {
        std::string name = pw->pw_name;
        return IsUtf8(name) ? std::optional(name) : std::nullopt;
    }
    return std::to_string(::geteuid());
}

std::string EventUtcTimeNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm utc{};
    ::gmtime_r(&now.tv_sec, &utc);
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ",
                                utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour,
                                utc.tm_min, utc.tm_sec, static_cast<int>(now.tv_nsec / 1000000));
    return std::string(text, static_cast<size_t>(n));
}

std::string JournalFallbackLine(const TJournalRow& r) {
    return TJsonObjectText()
               .String("id", r.Id)
               .String("station", r.Station)
               .String("user", r.User)
               .String("pc_time_utc", r.PcTime)
               .String("instrument_clock", r.InstrumentClock)
               .String("serial", r.Serial)
               .String("device_name", r.DeviceName)
               .String("kind", r.Kind)
               .String("payload", r.Payload)
               .Text() +
           '\n';
}

std::unique_ptr<TSqliteJournal> TSqliteJournal::OpenForAppend(const std::string& path) {
    struct stat node {};
    if (::lstat(path.c_str(), &node) != 0 || !S_ISREG(node.st_mode) ||
        ::access(path.c_str(), R_OK | W_OK) != 0)
        return nullptr;
    // An event left there waits to be taken back in; the Qt programs do that.
    if (::lstat(JournalFallbackPath(path).c_str(), &node) == 0 || errno != ENOENT)
        return nullptr;
    if (!SqliteLibrary())
        return nullptr;
    sqlite3* db = nullptr;
    if (Sql().open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        Sql().close_v2(db);
        return nullptr;
    }
    std::unique_ptr<TSqliteJournal> journal(new TSqliteJournal(path, db));
    Sql().busy_timeout(db, BusyTimeoutMs);
    std::string mode, version;
    // A file without the schema has no schema_version table: that fails too. It
    // is read first, so that nothing is changed in a file left to the Qt programs.
    if (!execStatement(db, "SELECT COALESCE(MAX(version), 0) FROM schema_version", &version)
             .empty() ||
        version != std::to_string(KnownVersion))
        return nullptr;
    // WAL: readers (history, the pusher) never wait for a writer.
    if (!execStatement(db, "PRAGMA journal_mode=WAL", &mode).empty() || mode != "wal" ||
        !execStatement(db, "PRAGMA foreign_keys=ON").empty())
        return nullptr;
    return journal;
}

TSqliteJournal::~TSqliteJournal() {
    Sql().close_v2(FDb);
}

std::string TSqliteJournal::Append(const TJournalRow& row) {
    // The Qt programs take the write lock twice, to check the schema and then to
    // add the event; one transaction here does both, and says a failure in the
    // words of the step the Qt programs would have failed at. The version read
    // under the lock stays true until the event is in.
    if (std::string error = execStatement(FDb, "BEGIN IMMEDIATE"); !error.empty())
        return "The records schema could not be made: " + error;
    std::string error = CheckSchema();
    if (error.empty())
        error = Insert(row);
    if (error.empty()) {
        if (error = execStatement(FDb, "COMMIT"); error.empty())
            return {};
        error = "The event could not be recorded: " + error;
    }
    execStatement(FDb, "ROLLBACK");
    return error;
}

std::string TSqliteJournal::CheckSchema() {
    std::string version;
    if (std::string error = execStatement(
            FDb, "SELECT COALESCE(MAX(version), 0) FROM schema_version", &version);
        !error.empty())
        return "The records schema version could not be read: " + error;
    const int applied = std::atoi(version.c_str());
    if (applied > KnownVersion)
        return "The station records in " + FPath + " have schema version " + version +
               "; this program knows versions up to " + std::to_string(KnownVersion) +
               ". Nothing was written to them.";
    if (applied < KnownVersion)
        // Replaced by an older file since it was opened: left to the Qt programs.
        return "The station records in " + FPath + " changed while this command ran.";
    return {};
}

std::string TSqliteJournal::Insert(const TJournalRow& row) {
    sqlite3_stmt* insert = nullptr;
    std::string error;
    if (Sql().prepare_v2(FDb,
                         "INSERT INTO events (id, station, user_name, pc_time_utc, "
                         "instrument_clock, serial, device_name, kind, payload) "
                         "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (id) DO NOTHING",
                         -1, &insert, nullptr) != SQLITE_OK) {
        error = engineError(FDb, "Unable to execute statement");
    } else {
        const std::string* texts[] = {&row.Id,     &row.Station,         &row.User,
                                      &row.PcTime, &row.InstrumentClock, &row.Serial,
                                      &row.DeviceName, &row.Kind,        &row.Payload};
        for (int i = 0; i < 9; ++i) {
            const std::string& text = *texts[i];
            // An instrument clock that was not read is NULL, every other text a text.
            if (i == 4 && text.empty())
                Sql().bind_null(insert, i + 1);
            else
                Sql().bind_text(insert, i + 1, text.data(), static_cast<int>(text.size()),
                                SQLITE_STATIC);
        }
        if (const int step = Sql().step(insert); step != SQLITE_DONE) {
            if (step == SQLITE_ERROR)
                Sql().reset(insert);
            error = engineError(FDb, "Unable to fetch row");
        }
    }
    Sql().finalize(insert);
    return error.empty() ? error : "The event could not be recorded: " + error;
}

std::string TSqliteJournal::Record(const TJournalRow& row, const std::string& kindName) {
    const std::string error = Append(row);
    if (error.empty())
        return {};
    const std::string fallback = JournalFallbackPath(FPath);
    if (appendPrivately(fallback, JournalFallbackLine(row)))
        return "The station records could not be written (" + error + "); this " + kindName +
               " event is kept in " + fallback + " and added to them later.";
    return "The station records could not be written (" + error + "); this " + kindName +
           " event is not kept.";
}

} // namespace pyralo
