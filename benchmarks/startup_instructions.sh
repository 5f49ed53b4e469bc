#!/bin/bash
# Start-up in instructions, beside the minimal Qt Widgets window of
# startup_side_by_side.sh: callgrind counts every instruction both programs run
# until they have shown their window and quit, offscreen and (when xvfb-run is
# there) under Xvfb, so the figures do not depend on the machine's load. Prints
# the whole start and where it goes.
#
#   benchmarks/startup_instructions.sh [BUILD_DIR]
#
# BUILD_DIR defaults to build-rel in the source tree (configured as Release if it
# has none; PYRALO2 and its window parts' module are built).
set -euo pipefail

SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$(realpath -m "${1:-$SRC/build-rel}")
command -v valgrind >/dev/null || { echo "valgrind is needed (apt install valgrind)"; exit 1; }

# shellcheck source=startup_programs.sh
. "$SRC/benchmarks/startup_programs.sh"

# Both programs on one platform, one after the other: offscreen, or under Xvfb
# (where the desktop's theme, its icons and the X connection come in).
export XDG_CONFIG_HOME="$WORK/config"
cat >"$WORK/both.sh" <<SH
valgrind --tool=callgrind --callgrind-out-file="\$1/program.out" \
    "$BUILD/app/PYRALO2" --no-splash --quit-after-show >/dev/null 2>&1
valgrind --tool=callgrind --callgrind-out-file="\$1/minimal.out" "$WORK/minimal" >/dev/null 2>&1
SH
mkdir -p "$WORK/offscreen" "$WORK/xvfb"
QT_QPA_PLATFORM=offscreen sh "$WORK/both.sh" "$WORK/offscreen"
platforms=offscreen
if command -v xvfb-run >/dev/null; then
    env -u QT_QPA_PLATFORM xvfb-run -a -s "-screen 0 1366x768x24" sh "$WORK/both.sh" "$WORK/xvfb"
    platforms="offscreen xvfb"
fi
for platform in $platforms; do
    for program in program minimal; do
        callgrind_annotate --inclusive=yes --threshold=100 "$WORK/$platform/$program.out" \
            >"$WORK/$platform/$program.txt" 2>/dev/null
    done
done

report() { # platform folder
/usr/bin/python3 - "$1/program.txt" "$1/minimal.txt" "$2" <<'PY'
import re, sys

def counts(path):
    total, parts = 0, {}
    for line in open(path):
        m = re.match(r"\s*([\d,]+)\s+(?:\([^)]*\)\s+)?(.*)$", line)
        if not m:
            continue
        n, name = int(m.group(1).replace(",", "")), m.group(2)
        if "PROGRAM TOTALS" in name:
            total = n
        # The first (largest) line of each function is its inclusive count.
        parts.setdefault(name.split(" [")[0], n)
    return total, parts

rows = [
    ("dynamic loader's relocations at start", "./elf/./elf/rtld.c:dl_main"),
    ("libraries and plugins loaded later (dlopen)", "./elf/./elf/dl-open.c:dl_open_worker"),
    ("font database (first text, then each further font)", "???:QFontDatabasePrivate::load("),
    ("QApplication made", "???:QApplication::QApplication("),
    ("main window built (PYRALO2) / shown (minimal)", None),
    ("pictures read by file name (QPixmap::load)", "???:QPixmap::load("),
    ("plugin factories (QFactoryLoader::instance)", "???:QFactoryLoader::instance("),
]
(pt, pp), (mt, mp) = counts(sys.argv[1]), counts(sys.argv[2])
def find(parts, prefix):
    return next((n for name, n in parts.items() if name.startswith(prefix)), 0)
def mega(n):
    return "—" if not n else f"{n / 1e6:.1f} M"
print(f"{sys.argv[3]}:\n")
print(f"| Part | PYRALO2 | minimal window |")
print(f"|---|---:|---:|")
print(f"| whole start | {mega(pt)} | {mega(mt)} |")
for label, key in rows:
    if key is None:
        prog = find(pp, "???:pyralo::TMainForm::TMainForm(")
        mini = find(mp, "???:QWidget::show(")
    else:
        prog, mini = find(pp, key), find(mp, key)
    print(f"| {label} | {mega(prog)} | {mega(mini)} |")
print(f"\nratio of the whole start ({sys.argv[3]}): {pt / mt:.2f}x\n")
PY
}
report "$WORK/offscreen" offscreen
if [[ $platforms == *xvfb* ]]; then
    report "$WORK/xvfb" "Xvfb 1366x768"
fi
