#!/bin/bash
# Start-up beside its floor: the time and CPU until PYRALO2's main window is shown
# (--no-splash --quit-after-show), next to a minimal Qt Widgets window built here
# against the same Qt that does just that (a QMainWindow with a label, shown, then
# quit), both measured by hyperfine in one run, on the offscreen platform and, when
# xvfb-run is there, under Xvfb.
#
#   benchmarks/startup_side_by_side.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR defaults to build-rel in the source tree (a Release build is configured
# there if it has none; only PYRALO2 is built). RUNS defaults to 20.
set -euo pipefail

SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$(realpath -m "${1:-$SRC/build-rel}")
RUNS=${2:-20}

# shellcheck source=startup_programs.sh
. "$SRC/benchmarks/startup_programs.sh"

# A private settings folder, so the user's window positions stay untouched.
export XDG_CONFIG_HOME="$WORK/config"
PROGRAM="$BUILD/app/PYRALO2 --no-splash --quit-after-show"

report() { # platform, hyperfine JSON
    /usr/bin/python3 - "$1" "$2" <<'PY'
import json, sys
platform, path = sys.argv[1], sys.argv[2]
res = json.load(open(path))["results"]
prog, mini = res[0], res[1]
cpu = lambda r: (r["user"] + r["system"]) * 1000
for name, r in (("PYRALO2", prog), ("minimal window", mini)):
    print(f"{platform:9} {name:15} wall {r['mean']*1000:7.1f} ms ± {r['stddev']*1000:5.1f}"
          f"   CPU {cpu(r):7.1f} ms")
print(f"{platform:9} ratio           wall {prog['mean']/mini['mean']:.2f}x"
      f"          CPU {cpu(prog)/cpu(mini):.2f}x")
PY
}

QT_QPA_PLATFORM=offscreen hyperfine -N --warmup 3 --runs "$RUNS" --export-json "$WORK/offscreen.json" \
    "$PROGRAM" "$WORK/minimal" >/dev/null
report offscreen "$WORK/offscreen.json"
echo "  load average $(cut -d' ' -f1-3 /proc/loadavg)"
if command -v xvfb-run >/dev/null; then
    xvfb-run -a -s "-screen 0 1366x768x24" hyperfine -N --warmup 3 --runs "$RUNS" \
        --export-json "$WORK/xvfb.json" "$PROGRAM" "$WORK/minimal" >/dev/null
    report Xvfb "$WORK/xvfb.json"
    echo "  load average $(cut -d' ' -f1-3 /proc/loadavg)"
fi
