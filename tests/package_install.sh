#!/usr/bin/env bash
# The Debian package end to end: build it (scripts/package.sh), check it with
# lintian, install it with apt (as root), use the installed programs from
# /usr/bin, then purge it and check that none of its files is left.
# Usage: tests/package_install.sh [STEP] [OUTPUT-FOLDER]   (default: all, build-package)
#   build    builds the package and checks the .deb with lintian; changes
#            nothing outside OUTPUT-FOLDER, so it can run beside the tests
#   install  installs the .deb that "build" made, uses it, purges it (as root)
#   all      both, one after the other
# Each step ends with "package: N passed, N failed" (scripts/test.sh adds them
# to its tally).
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
ROOT=$PWD
ARGS=("$@")
STEP=all
case "${1:-}" in
  build | install | all) STEP=$1; shift ;;
esac
OUT=$(realpath -m "${1:-$ROOT/build-package}")
PKG=pyralo2
VERSION=$(sed -n 's/^project(PYRALO2 VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
# The build step names its .deb here once it is built and lintian has seen it.
BUILT=$OUT/package-build.done

passed=0 failed=0
pass() { passed=$((passed + 1)); echo "ok     $1"; }
fail() { failed=$((failed + 1)); echo "FAILED $1${2:+: $2}"; }
finish() { echo "package: $passed passed, $failed failed"; exit $((failed > 0)); }
# check NAME COMMAND...: passes when the command succeeds; its output is shown when it fails.
check() {
  local name=$1 output
  shift
  if output=$("$@" 2>&1); then pass "$name"; else fail "$name" "$output"; fi
}

# The build's long compiler lines go to a log; its end is shown when it fails.
build_step() {
  mkdir -p "$OUT"
  rm -f "$BUILT"
  local start deb
  start=$(date +%s)
  if ! scripts/package.sh "$OUT" >"$OUT/package-build.log" 2>&1; then
    tail -n 40 "$OUT/package-build.log"
    fail "scripts/package.sh builds the package" "log: $OUT/package-build.log"
    return
  fi
  echo "package build: $(($(date +%s) - start)) s (log: $OUT/package-build.log)"
  deb=$(ls "$OUT"/${PKG}_"$VERSION"_*.deb)
  pass "the package is named after the project's version: ${deb##*/}"
  start=$(date +%s)
  check "lintian reports no error and no warning" lintian --fail-on error,warning "$deb"
  echo "lintian: $(($(date +%s) - start)) s"
  echo "$deb" >"$BUILT"
}

if [ "$STEP" = build ]; then
  build_step
  finish
fi

# Installing needs root (CI runs as root; elsewhere sudo, as scripts/install-deps.sh).
[ "$(id -u)" -ne 0 ] && exec sudo "$0" "${ARGS[@]}"
# Never test over a real installation: purging it would remove it.
if dpkg-query -W -f='${Status}' "$PKG" 2>/dev/null | grep -q "installed"; then
  fail "no $PKG installed beforehand" "this machine has $PKG installed; remove it or test elsewhere"
  finish
fi

if [ "$STEP" = all ]; then
  build_step
  [ -s "$BUILT" ] || finish
elif ! [ -s "$BUILT" ]; then
  fail "the package was built and checked (tests/package_install.sh build)" "no $BUILT"
  finish
fi
deb=$(cat "$BUILT")

work=$(mktemp -d)
sim_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null
  rm -rf "$work"
  dpkg-query -W -f='${Status}' "$PKG" 2>/dev/null | grep -q "installed" &&
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "$PKG" >/dev/null 2>&1
}
trap cleanup EXIT

# The package's dependencies are the build's libraries: nothing new to fetch here.
if ! DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" >"$work/install.log" 2>&1; then
  fail "apt-get install ./${deb##*/}" "$(cat "$work/install.log")"
  finish
fi
pass "apt-get install ./${deb##*/}"
dpkg -L "$PKG" >"$work/files"

cd "$work" || exit 1
export PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen
# The installed programs keep their settings and station records in a home of
# their own here, never in the tester's (nor in that of other runs as root).
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share \
  XDG_CACHE_HOME=$work/home/.cache
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
check "pyralo2-cli is /usr/bin/pyralo2-cli" test "$(command -v pyralo2-cli)" = /usr/bin/pyralo2-cli
check "PYRALO2 is /usr/bin/PYRALO2" test "$(command -v PYRALO2)" = /usr/bin/PYRALO2
check "the full client lies in /usr/lib/pyralo2" test -x /usr/lib/pyralo2/pyralo2-cli-full
check "pyralo2-cli --version (the full client, started from /usr/lib/pyralo2)" \
  test "$(pyralo2-cli --version)" = "pyralo2-cli $VERSION"

# An image of one data record "123456789" at 0x0010: its checksum is CRC-16/MODBUS 4B37.
printf 'S10C001031323334353637383906\nS9030000FC\n' >image.s19
check "pyralo2-cli firmware check on an image" bash -c 'pyralo2-cli firmware check image.s19 | grep -q "4B37"'
check "pyralo2-cli firmware check --json is JSON" \
  bash -c 'pyralo2-cli firmware check image.s19 --json | /usr/bin/python3 -c "import json,sys; assert json.load(sys.stdin)[\"crc\"] == 0x4B37"'

check "pyralo2-cli --json doctor finds the installed udev rules" bash -c '
  pyralo2-cli --json doctor >doctor.json &&
  /usr/bin/python3 -c "import json; d = json.load(open(\"doctor.json\")); r = d[\"udev_rules\"];
assert r[\"ok\"] and \"/usr/lib/udev/rules.d/60-pyralo.rules\" in r[\"text\"], r"'

# The installed simulator and the installed client talk over a pseudo-terminal.
/usr/lib/pyralo2/pyralo-sim >sim.out 2>sim.err &
sim_pid=$!
for _ in $(seq 50); do [ -s sim.out ] && break; sleep 0.1; done
check "pyralo2-cli identity of /usr/lib/pyralo2/pyralo-sim" \
  bash -c 'pyralo2-cli --port "$(head -n 1 sim.out)" --json identity | grep -q "\"SerialNumber\":\"PY-"'
kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null; sim_pid=""
check "the meter and generator simulators are installed" \
  test -x /usr/lib/pyralo2/pyralo-meter-sim -a -x /usr/lib/pyralo2/pyralo-vg-sim

# The certificate template is found in /usr/share/pyralo2 (nothing lies beside /usr/bin/PYRALO2).
check "the certificate template is installed in /usr/share/pyralo2" \
  test -f /usr/share/pyralo2/ZU16CalibrationCertificateTemplate.xlsx
check "pyralo2-cli certificate fills the installed template" bash -c "
  mkdir -p cert && pyralo2-cli --json certificate '$ROOT/tests/data/certificate/ZU-0987654321-20251120.json' --out cert >cert.json
  /usr/bin/python3 -c 'import json; c = json.load(open(\"cert.json\"))[\"certificate\"]; assert c and c.endswith(\".xlsx\"), c'"

check "PYRALO2 --demo --quit-after-show" timeout 60 PYRALO2 --demo --no-splash --quit-after-show
check "PYRALO2 --version" bash -c "PYRALO2 --version | grep -qF '$VERSION'"

check "man -w pyralo2-cli" man -w pyralo2-cli
check "man -w PYRALO2" man -w PYRALO2
check "the manual pages render without groff warnings" bash -c '
  for page in pyralo2-cli PYRALO2; do
    w=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -Tutf8 "$page" 2>&1 >/dev/null)
    [ -z "$w" ] || { echo "$page: $w"; exit 1; }
  done'
# Every entry of --help (its synopsis) is in the manual page, as the installed programs say it.
check "every entry of pyralo2-cli --help is in its manual page" bash -c '
  MANWIDTH=400 man pyralo2-cli 2>/dev/null | col -b | tr -s " " >man.txt
  pyralo2-cli --help | sed -n "s/^  \([^ ].*\)$/\1/p" | sed "s/  .*//" | while read -r entry; do
    grep -qF -- "$entry" man.txt || { echo "not in the page: $entry"; exit 1; }
  done'

completion=/usr/share/bash-completion/completions/pyralo2-cli
check "the completion script passes bash -n" bash -n "$completion"
check "the completion completes commands and their words" bash -c '
  . '"$completion"'
  expect() { local want=$1; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _pyralo2_cli
    [ "${COMPREPLY[*]}" = "$want" ] || { echo "$*: got \"${COMPREPLY[*]}\", want \"$want\""; exit 1; }; }
  expect "firmware" pyralo2-cli fir
  expect "check upload" pyralo2-cli firmware ""
  expect "--json" pyralo2-cli firmware check image.s19 --
  expect "" pyralo2-cli --port ""
  expect "get set" pyralo2-cli --port /dev/ttyUSB0 clock ""'
if [ -f /usr/share/bash-completion/bash_completion ]; then
  check "bash-completion loads it for pyralo2-cli" bash -c '
    . /usr/share/bash-completion/bash_completion
    _completion_loader pyralo2-cli; complete -p pyralo2-cli | grep -q _pyralo2_cli'
fi

app=com.tolvik.pyralo2
check "desktop-file-validate" desktop-file-validate /usr/share/applications/$app.desktop
check "appstreamcli validate --no-net" appstreamcli validate --no-net /usr/share/metainfo/$app.metainfo.xml
# The entry's Icon is the installed SVG and a PNG of each size, of that size.
icons_installed() {
  local entry=/usr/share/applications/$app.desktop size png
  grep -qx 'Exec=PYRALO2' "$entry" && grep -qx "Icon=$app" "$entry" || return 1
  test -f /usr/share/icons/hicolor/scalable/apps/$app.svg || return 1
  for size in 16 22 24 32 48 64 128 256; do
    png=/usr/share/icons/hicolor/${size}x${size}/apps/$app.png
    /usr/bin/python3 - "$png" "$size" <<'PY' || return 1
import struct, sys
head = open(sys.argv[1], "rb").read(24)
size = int(sys.argv[2])
assert head[:8] == b"\x89PNG\r\n\x1a\n" and struct.unpack(">II", head[16:24]) == (size, size), sys.argv[1]
PY
  done
}
check "the desktop entry starts PYRALO2 with the installed icon" icons_installed

rules=/usr/lib/udev/rules.d/60-pyralo.rules
if udevadm verify --help >/dev/null 2>&1; then
  check "udevadm verify $rules" udevadm verify "$rules"
else
  check "the udev rules' syntax" "$ROOT/tests/tools/udev_rules_syntax.py" "$rules"
fi
check "nothing is written to /etc/udev" bash -c "! grep -q '^/etc/udev' files"

check "/etc/pyralo is root's, mode 0755" test "$(stat -c '%U:%G %a' /etc/pyralo)" = "root:root 755"
check "the package puts no file into /etc/pyralo" bash -c "! grep -q '^/etc/pyralo/' files"
check "the examples are comments only" bash -c '
  for f in /usr/share/doc/pyralo2/examples/PYRALO.ini /usr/share/doc/pyralo2/examples/Agilent.ini; do
    test -f "$f" && ! grep -vqE "^[[:space:]]*(;|$)" "$f" || { echo "$f"; exit 1; }
  done'
check "the lab database's schema and grants are among the examples" \
  test -f /usr/share/doc/pyralo2/examples/postgresql/0001_events.sql -a \
       -f /usr/share/doc/pyralo2/examples/postgresql/grants.sql
check "the copyright file is machine-readable GPL-3.0-or-later" bash -c '
  head -n 1 /usr/share/doc/pyralo2/copyright | grep -qx "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" &&
  grep -qx "License: GPL-3.0-or-later" /usr/share/doc/pyralo2/copyright'

# Purge: nothing of the package is left. A folder may stay only while another
# package owns it or it holds files of others.
if DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "$PKG" >purge.log 2>&1; then
  pass "apt-get purge $PKG"
else
  fail "apt-get purge $PKG" "$(cat purge.log)"
fi
left=()
while IFS= read -r path; do
  [ "$path" = "/." ] && continue
  [ -e "$path" ] || [ -L "$path" ] || continue
  if [ -d "$path" ] && ! [ -L "$path" ] &&
     { dpkg-query -S "$path" >/dev/null 2>&1 || [ -n "$(ls -A "$path")" ]; }; then
    continue
  fi
  left+=("$path")
done <files
if [ ${#left[@]} -eq 0 ]; then pass "purge leaves no file of the package"; else fail "purge leaves no file of the package" "${left[*]}"; fi
finish
