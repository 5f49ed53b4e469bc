# Sourced by the benchmark scripts that measure on two cores kept busy:
# busy_cores CORES starts two endless loops pinned to CORES, ended when the
# sourcing script exits.
busy_pids=""
busy_cores() {
  trap 'for pid in $busy_pids; do kill "$pid" 2>/dev/null || true; done' EXIT INT TERM
  for _ in 1 2; do
    taskset -c "$1" sh -c 'while :; do :; done' &
    busy_pids="$busy_pids $!"
  done
}
