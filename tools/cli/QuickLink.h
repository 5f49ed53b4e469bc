// The link commands that scripts run in polling loops (identity, clock get,
// clock set), answered by pyralo2-cli itself without loading Qt: the instrument
// over a POSIX tty (TPosixSerialPort) through the link's own protocol core
// (TLinkSession), the same reports (LinkReports.h) and the same station record
// (through SQLite's C library, SqliteJournal.h) as pyralo2-cli-link. Whatever
// this path does not do itself is left to pyralo2-cli-link before anything is
// sent to the instrument, so the Qt program then does all of it in its own
// words: a first use of the station records, a fallback file to take back, an
// administrator's file that is refused, a port that is busy or will not open,
// Qt's logging switched on (the traffic dump), any other command line.
#pragma once

#include <optional>

namespace pyralo::cli {

// The exit status when the command line is one of these commands and was served
// here; nullopt when nothing was sent and pyralo2-cli-link is to answer it.
std::optional<int> RunQuickLinkCommand(int argc, char** argv);

} // namespace pyralo::cli
