// SQLite's C library, loaded when a record is to be written rather than when the
// program starts: pyralo2-cli also answers `firmware check` and `clock get`,
// which write nothing, and the loader's relocations of libsqlite3 (bound at
// start, as Debian links it) would cost each of them a fifth of its time. The
// library is the system's libsqlite3.so.0, found as any library the program
// links is found.
#pragma once

#include <sqlite3.h>

namespace pyralo {

struct TSqliteLibrary {
    decltype(&sqlite3_open_v2) open_v2;
    decltype(&sqlite3_close_v2) close_v2;
    decltype(&sqlite3_busy_timeout) busy_timeout;
    decltype(&sqlite3_errmsg) errmsg;
    decltype(&sqlite3_prepare_v2) prepare_v2;
    decltype(&sqlite3_step) step;
    decltype(&sqlite3_reset) reset;
    decltype(&sqlite3_finalize) finalize;
    decltype(&sqlite3_column_text) column_text;
    decltype(&sqlite3_bind_text) bind_text;
    decltype(&sqlite3_bind_null) bind_null;
};

// The library's functions, loaded on the first call; nullptr when it is missing.
const TSqliteLibrary* SqliteLibrary();

} // namespace pyralo
