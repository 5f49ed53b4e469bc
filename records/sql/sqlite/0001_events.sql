-- Station records, local copy (SQLite). One statement per semicolon at the end
-- of a line; the migration runner applies the file in one transaction.
-- The versions applied, one row each; a program refuses a database newer than it knows.
CREATE TABLE schema_version (
    version INTEGER PRIMARY KEY NOT NULL,
    applied_utc TEXT NOT NULL
);
CREATE TABLE events (
    id TEXT PRIMARY KEY NOT NULL,        -- UUID, lower case, no braces
    station TEXT NOT NULL,               -- host name
    user_name TEXT NOT NULL,
    pc_time_utc TEXT NOT NULL,           -- yyyy-MM-ddTHH:mm:ss.zzzZ
    instrument_clock TEXT,               -- yyyy-MM-ddTHH:mm:ss, no zone; NULL when not read
    serial TEXT NOT NULL,
    device_name TEXT NOT NULL,
    kind TEXT NOT NULL,
    payload TEXT NOT NULL                -- a JSON object
);
CREATE INDEX events_by_serial ON events (serial, pc_time_utc);
CREATE INDEX events_by_kind ON events (kind, serial);
-- Records are evidence: once written they stay as written.
CREATE TRIGGER events_never_updated BEFORE UPDATE ON events BEGIN SELECT RAISE(ABORT, 'station records are append-only'); END;
CREATE TRIGGER events_never_deleted BEFORE DELETE ON events BEGIN SELECT RAISE(ABORT, 'station records are append-only'); END;
-- Which events the lab database has confirmed; kept apart so events stay untouched.
CREATE TABLE pushed (
    id TEXT PRIMARY KEY NOT NULL REFERENCES events (id),
    pushed_utc TEXT NOT NULL
);
INSERT INTO schema_version (version, applied_utc) VALUES (1, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'));
