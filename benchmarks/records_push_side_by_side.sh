#!/bin/bash
# Pushing 10,000 station-record events to a local PostgreSQL 15 beside psql's
# \copy of the same rows into the same table, in one hyperfine run per server
# setting. The script starts its own private server as the tests do
# (scripts/test-postgres.sh: its own folder, a Unix socket only), makes the lab
# database as a lab's administrator does (the schema files, grants.sql, a
# station role), fills a station's records with the events (downloads,
# connections and calibrations, about 490 bytes of payload on average) and
# writes the very same rows as CSV. Then, before each run, the lab's table is
# emptied and the station's marks of what was pushed are cleared, and it times
#   pyralo2-cli records push   every pending event read from the station's file,
#                              checked, sent as the station role, noted as pushed
#   psql \copy                 the CSV rows as they are, one COPY, same role
# first with the tests' server setting (fsync off), then with a lab server's
# (fsync on). The client is the test build of pyralo2-cli, which reads its
# administrator's file from PYRALO_TEST_SERVICE_FILE; otherwise the same program.
#
#   benchmarks/records_push_side_by_side.sh [BUILD_DIR] [RUNS] [EVENTS] [BEFORE]
#
# BUILD_DIR defaults to build-rel (a Release build is configured there if it has
# none); RUNS to 10; EVENTS to 10000. BEFORE, when given, is another build's
# tests/pyralo2-cli-test-service (an earlier commit's, say), timed in the same
# runs as "push before". To pin everything (the server too) to two cores, run
# the script under taskset -c 4,5.
set -euo pipefail

SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$(realpath -m "${1:-$SRC/build-rel}")
RUNS=${2:-10}
EVENTS=${3:-10000}
BEFORE=${4:+$(realpath "$4")}

if [[ ! -f "$BUILD/CMakeCache.txt" ]]; then
    cmake -S "$SRC" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPYRALO_SANITIZE=OFF \
        -DPYRALO_BUILD_BENCHMARKS=OFF >/dev/null
fi
cmake --build "$BUILD" --target pyralo2-cli-test-service -j2 >/dev/null
CLI="$BUILD/tests/pyralo2-cli-test-service"

eval "$("$SRC/scripts/test-postgres.sh" start)"
WORK=$(mktemp -d)
trap '"$SRC/scripts/test-postgres.sh" stop "$PYRALO_TEST_PG_DIR"; rm -rf "$WORK"' EXIT
PG="$PYRALO_TEST_PG_DIR"
PSQL=(psql -X -q -v ON_ERROR_STOP=1 -h "$PG" -p "$PYRALO_TEST_PG_PORT")

# The lab database, as the README's lab section makes it.
"${PSQL[@]}" -U pyralo_owner -d postgres -c "CREATE DATABASE pyralo_records"
"${PSQL[@]}" -U pyralo_owner -d pyralo_records -1 -f "$SRC/records/sql/postgresql/0001_events.sql"
"${PSQL[@]}" -U pyralo_owner -d pyralo_records -f "$SRC/records/sql/postgresql/grants.sql"
"${PSQL[@]}" -U pyralo_owner -d pyralo_records -c "CREATE ROLE bench1 LOGIN IN ROLE pyralo_station"

# The station: its administrator's file naming the lab database, its records.
mkdir -p "$WORK/admin" "$WORK/data"
chmod 755 "$WORK" "$WORK/admin"
printf '[Records]\nDatabase=host=%s port=%s dbname=pyralo_records user=bench1\n' \
    "$PG" "$PYRALO_TEST_PG_PORT" >"$WORK/admin/PYRALO.ini"
chmod 644 "$WORK/admin/PYRALO.ini"
STATION=(env "XDG_DATA_HOME=$WORK/data" "PYRALO_TEST_SERVICE_FILE=$WORK/admin/PYRALO.ini")
"${STATION[@]}" "$CLI" records status >/dev/null # makes the file and its schema
RECORDS="$WORK/data/PYRALO2/records.sqlite"
/usr/bin/python3 - "$RECORDS" "$WORK/events.csv" "$EVENTS" <<'PY'
import csv, datetime, json, sqlite3, sys, uuid
path, out, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
start = datetime.datetime(2026, 3, 1, 8, 0, 0)
def payload(i):
    if i % 10 == 9:  # a calibration: seven gains of factors and points
        gains = [{"Gain": 1 << g, "Offset": 1234 + g, "Span": 8405385 - g} for g in range(7)]
        point = {"Meter_uV": 1200000.37, "Instrument_uV": 1200001.9, "Counts": 8053063}
        points = [{"Gain": 1 << g, "Zero": point, "FullScale": point} for g in range(7)]
        return {"Operator": "A. Tester", "MeterSerial": "MY12345678", "Result": "completed",
                "FactorsAsFound": gains, "FactorsAsLeft": gains,
                "PointsAsFound": points, "PointsAsLeft": points,
                "Files": [{"File": "/home/lab/PY-%d.xlsx" % i, "Sha256": "9f2c" * 16}]}
    if i % 3 == 0:
        return {"SerialNumber": "PY-%07d" % (i % 40), "HardwareVersion": "2.1",
                "FirmwareVersion": "1.4", "CalibrationDate": "2025-03-15"}
    return {"File": "/home/lab/PYRALO/PY-%07d-%d.pyralo" % (i % 40, i), "Sha256": "ab" * 32,
            "Registrations": i % 9 + 1, "Partial": False, "Channels": [0, 6],
            "FirstStart": "2026-02-01T00:00:00", "LastEnd": "2026-02-28T23:59:00"}
kinds = ["connected", "download", "download"]
rows = []
for i in range(count):
    t = start + datetime.timedelta(seconds=37 * i)
    rows.append((str(uuid.uuid4()), "bench-3", "lab",
                 t.strftime("%Y-%m-%dT%H:%M:%S.") + "%03dZ" % (i % 1000),
                 t.strftime("%Y-%m-%dT%H:%M:%S") if i % 2 else None,
                 "PY-%07d" % (i % 40), "Roof %d" % (i % 40),
                 "calibration" if i % 10 == 9 else kinds[i % 3],
                 json.dumps(payload(i), separators=(",", ":"))))
con = sqlite3.connect(path)
con.executemany("INSERT INTO events (id, station, user_name, pc_time_utc, instrument_clock, "
                "serial, device_name, kind, payload) VALUES (?,?,?,?,?,?,?,?,?)", rows)
con.commit()
with open(out, "w", newline="") as f:
    csv.writer(f).writerows(rows)  # None is written as an empty field: NULL to COPY
print("%d events, %d bytes of payload on average" % (count, sum(len(r[8]) for r in rows) // count))
PY

COLUMNS="id, station, user_name, pc_time_utc, instrument_clock, serial, device_name, kind, payload"
RESET="/usr/bin/python3 -c \"import sqlite3, sys; c = sqlite3.connect(sys.argv[1]); c.execute('DELETE FROM pushed'); c.commit()\" $RECORDS && psql -X -q -h $PG -p $PYRALO_TEST_PG_PORT -U pyralo_owner -d pyralo_records -c 'TRUNCATE events'"
PUSH="env XDG_DATA_HOME=$WORK/data PYRALO_TEST_SERVICE_FILE=$WORK/admin/PYRALO.ini $CLI records push"
COPY="psql -X -q -h $PG -p $PYRALO_TEST_PG_PORT -U bench1 -d pyralo_records -c '\\copy events ($COLUMNS) FROM $WORK/events.csv WITH (FORMAT csv)'"

COMMANDS=(-n "records push" "$PUSH")
if [[ -n "$BEFORE" ]]; then
    COMMANDS+=(-n "push before" "env XDG_DATA_HOME=$WORK/data PYRALO_TEST_SERVICE_FILE=$WORK/admin/PYRALO.ini $BEFORE records push")
fi
COMMANDS+=(-n "psql \\copy" "$COPY")

# Each answers once before they are timed, and all leave the same rows.
rows_md5() {
    "${PSQL[@]}" -U pyralo_owner -d pyralo_records -At -c "SELECT md5(string_agg(id::text || station || user_name || pc_time_utc || coalesce(instrument_clock::text, '') || serial || device_name || kind || payload::text, ',' ORDER BY id)) FROM events"
}
bash -c "$RESET" && bash -c "$COPY"
rows_md5 >"$WORK/copied.md5"
for ((i = 1; i < ${#COMMANDS[@]}; i += 3)); do
    bash -c "$RESET" && bash -c "${COMMANDS[i + 1]}" >/dev/null
    rows_md5 | cmp - "$WORK/copied.md5" || { echo "${COMMANDS[i]} and \\copy left different rows" >&2; exit 1; }
done

pg_setting() { # restarts the server with fsync on or off
    local args=("$PYRALO_TEST_PG_BIN/pg_ctl" -D "$PG/data" -l "$PG/server.log" -w -o
        "-k $PG -c listen_addresses= -p $PYRALO_TEST_PG_PORT -c fsync=$1" restart)
    if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "${args[@]}" >/dev/null; else "${args[@]}" >/dev/null; fi
}

for fsync in off on; do
    pg_setting "$fsync"
    LOAD_BEFORE=$(cut -d' ' -f1 /proc/loadavg)
    hyperfine --warmup 1 --runs "$RUNS" --prepare "$RESET" --export-json "$WORK/push-$fsync.json" \
        "${COMMANDS[@]}" >/dev/null
    LOAD="$LOAD_BEFORE → $(cut -d' ' -f1 /proc/loadavg)"
    /usr/bin/python3 - "$WORK/push-$fsync.json" "$LOAD" "$fsync" "$EVENTS" <<'PY'
import json, sys
res = json.load(open(sys.argv[1]))["results"]
peer = res[-1]
print(f"server fsync={sys.argv[3]}, {sys.argv[4]} events")
for r in res:
    print(f"  {r['command']:14} wall {r['mean']*1000:7.1f} ms ± {r['stddev']*1000:5.1f} (median {r['median']*1000:7.1f})"
          f"   user+sys {(r['user'] + r['system'])*1000:6.1f} ms   {r['mean']/peer['mean']:4.2f}x the \\copy")
print(f"  load average {sys.argv[2]}")
PY
done
