#!/usr/bin/env bash
# A private PostgreSQL 15 for the station-records tests: its own data and
# socket folder under /tmp, reachable only through that Unix socket, trusted
# for local roles (nothing listens on the network). As root (CI) the server
# runs as the unprivileged user postgres, as PostgreSQL requires.
#   scripts/test-postgres.sh start   prints the export lines for the tests
#   scripts/test-postgres.sh stop DIR
set -euo pipefail
PG_BIN=/usr/lib/postgresql/15/bin
PORT=5432

runas() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

case "${1:-}" in
start)
  DIR=$(mktemp -d /tmp/pyralo-pg.XXXXXX)
  chmod 0755 "$DIR"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$DIR"
  runas "$PG_BIN/initdb" -D "$DIR/data" -A trust -U pyralo_owner --no-sync -E UTF8 --locale=C.UTF-8 >"$DIR/initdb.log"
  runas "$PG_BIN/pg_ctl" -D "$DIR/data" -l "$DIR/server.log" -w -o "-k $DIR -c listen_addresses= -p $PORT -c fsync=off" \
    start >/dev/null
  echo "export PYRALO_TEST_PG_DIR=$DIR PYRALO_TEST_PG_PORT=$PORT PYRALO_TEST_PG_BIN=$PG_BIN"
  ;;
stop)
  DIR=$2
  runas "$PG_BIN/pg_ctl" -D "$DIR/data" -w -m fast stop >/dev/null 2>&1 || true
  rm -rf "$DIR"
  ;;
*)
  echo "usage: $0 start | stop DIR" >&2
  exit 2
  ;;
esac
