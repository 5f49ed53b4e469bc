// The station records appended through SQLite's C library, for the command-line
// client's own link commands (identity, clock set now), which run without Qt.
// The rows, the schema version check, the fallback file and the messages are
// those of TStationRecorder and TLocalRecords, so the Qt programs read what this
// writes and a user is told the same things. What this writer does not do
// itself (make the file, migrate it, take the fallback file back in) makes
// OpenForAppend say so before anything is sent to the instrument: the caller
// then leaves the whole command to the Qt program, which does all of it.
#pragma once

#include <sqlite3.h> // the types; the library is loaded when a record is written

#include <memory>
#include <optional>
#include <string>

namespace pyralo {

// One event's columns as text, as both engines store them.
struct TJournalRow {
    std::string Id, Station, User, PcTime;
    std::string InstrumentClock; // empty: not read (stored as NULL)
    std::string Serial, DeviceName, Kind, Payload;
};

// $XDG_DATA_HOME/PYRALO2/records.sqlite, else $HOME/.local/share/...: the Qt
// programs' path. nullopt where the Qt programs could read the variables
// differently (a relative or unclean path, no home).
std::optional<std::string> DefaultJournalPath();
// The file taken back in on the next write: the journal's path + ".fallback.jsonl".
std::string JournalFallbackPath(const std::string& journal);

// The stamps of a new event, as the Qt recorder makes them: a random UUID in
// lower case, the host name, the account's login name (not $USER), the PC's
// UTC time to the millisecond. Host and user are nullopt when not UTF-8.
std::string NewEventId();
std::optional<std::string> EventStationName();
std::optional<std::string> EventUserName();
std::string EventUtcTimeNow();

// The fallback file's line for a row, newline included.
std::string JournalFallbackLine(const TJournalRow& row);

class TSqliteJournal {
public:
    // The journal at path when it can take an event without help: an existing
    // file (no symbolic link) at exactly the schema version this program
    // knows, and no fallback file beside it; nullptr otherwise.
    static std::unique_ptr<TSqliteJournal> OpenForAppend(const std::string& path);
    ~TSqliteJournal();
    TSqliteJournal(const TSqliteJournal&) = delete;
    TSqliteJournal& operator=(const TSqliteJournal&) = delete;

    // Records the event as TStationRecorder::Record does: into the journal after
    // the schema check, else into the fallback file.
    // Returns what to tell the user (empty when it was recorded).
    std::string Record(const TJournalRow& row, const std::string& kindName);

private:
    TSqliteJournal(std::string path, sqlite3* db) : FPath(std::move(path)), FDb(db) {}
    // Each empty on success, else the error as the Qt programs phrase it.
    std::string Append(const TJournalRow& row);
    std::string CheckSchema();
    std::string Insert(const TJournalRow& row);

    std::string FPath;
    sqlite3* FDb;
};

} // namespace pyralo
