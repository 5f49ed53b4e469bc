-- Station records, the lab's shared database (PostgreSQL 15). One statement per
-- semicolon at the end of a line; applied by the lab's administrator (psql -f)
-- or by the migration runner, in one transaction.
-- The versions applied, one row each; a program refuses a database newer than it knows.
CREATE TABLE schema_version (
    version integer PRIMARY KEY,
    applied_utc timestamptz NOT NULL DEFAULT now()
);
CREATE TABLE events (
    id uuid PRIMARY KEY,
    station text NOT NULL,
    user_name text NOT NULL,
    pc_time_utc timestamptz NOT NULL,
    instrument_clock timestamp,          -- the instrument's clock has no zone
    serial text NOT NULL,
    device_name text NOT NULL,
    kind text NOT NULL,
    payload jsonb NOT NULL,
    received_utc timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX events_by_serial ON events (serial, pc_time_utc);
CREATE INDEX events_by_kind ON events (kind, serial);
INSERT INTO schema_version (version) VALUES (1);
