#!/bin/sh
# Each piece of the program's code exists once: PYRALO2, its program library and
# the window parts' module it loads on first use define no function or variable
# twice (a second copy would keep state of its own that the other copy's users
# never see), the module takes the rest from the program library, and the
# program starts with the module left unloaded until something needs it.
#   one_copy.sh PYRALO2 libpyralo2-program.so pyralo2-window-parts.so
set -eu

program=$1
library=$2
module=$3
command -v nm >/dev/null 2>&1 && command -v readelf >/dev/null 2>&1 || { echo "skipped: no binutils"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The strong definitions each file exports (code, data, read-only data, bss);
# inline functions and templates (weak) are bound to the first copy loaded.
strong() {
  nm -D --defined-only "$1" | awk '$2 ~ /^[TDBRG]$/ && $3 !~ /^(_edata|_end|__bss_start|_init|_fini)$/ { print $3 }' | sort -u
}
strong "$program" >"$work/program"
strong "$library" >"$work/library"
strong "$module" >"$work/module"
[ -s "$work/library" ] || fail "the program library exports nothing"
[ -s "$work/module" ] || fail "the module exports nothing"

for pair in "program library" "program module" "library module"; do
  set -- $pair
  comm -12 "$work/$1" "$work/$2" >"$work/both"
  if [ -s "$work/both" ]; then
    fail "$(wc -l <"$work/both") definitions in both the $1 and the $2, e.g. $(head -n 3 "$work/both" | c++filt | tr '\n' ' ')"
  fi
done

needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
library_name=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
needed "$program" | grep -qx "$library_name" || fail "PYRALO2 does not use the program library ($library_name)"
needed "$module" | grep -qx "$library_name" || fail "the module does not use the program library ($library_name)"
# The module is loaded when first needed, not by the loader at every start.
module_name=$(basename "$module")
needed "$program" | grep -qx "$module_name" && fail "PYRALO2 loads the module at start"
needed "$library" | grep -qx "$module_name" && fail "the program library loads the module at start"

[ "$failures" -eq 0 ] || exit 1
echo "one copy of each definition in $(basename "$program"), $library_name and $module_name"
