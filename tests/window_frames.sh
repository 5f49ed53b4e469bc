#!/bin/sh
# The real program, framed by a real window manager (openbox) on virtual screens
# of 1366 x 768 and 1920 x 1080: the main window's frame, title bar included, and
# so its status bar lie whole on the screen at the first start, after it was
# closed, and after it was closed maximised (it comes back maximised); on the
# small screen two explorers open on the screen, the second not over the first.
#   window_frames.sh PYRALO2
# Starts its own X servers; needs Xvfb, openbox, xdotool, wmctrl and xwininfo
# (exit 77, skipped, without them). Bounded: every wait has a deadline.
set -eu

program=$1
for tool in Xvfb openbox xdotool wmctrl xwininfo xprop; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: no $tool"; exit 77; }
done

work=$(mktemp -d)
pids=""
cleanup() {
  for pid in $pids; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Polls a command every 0.2 s for at most $1 seconds.
within() {
  within_limit=$(( $1 * 5 )); shift
  within_n=0
  until "$@" >/dev/null 2>&1; do
    within_n=$((within_n + 1))
    [ "$within_n" -ge "$within_limit" ] && return 1
    sleep 0.2
  done
}

window_of() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1; }
has_window() { [ -n "$(window_of "$1")" ]; }

# The frame's rectangle as "x y width height": the client area grown by the
# decorations the window manager says it drew around it.
frame_of() {
  extents=$(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | tr -d ',')
  [ -n "$extents" ] || extents="0 0 0 0"
  xwininfo -id "$1" | awk -v e="$extents" '
    /Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF}
    END {split(e, m, " "); print x - m[1], y - m[3], w + m[1] + m[2], h + m[3] + m[4]}'
}

# The frame of window $1 ($2 names it) lies whole on the $3 x $4 screen.
check_on_screen() {
  set -- "$1" "$2" "$3" "$4" $(frame_of "$1")
  if [ "$5" -lt 0 ] || [ "$6" -lt 0 ] || [ $(($5 + $7)) -gt "$3" ] || [ $(($6 + $8)) -gt "$4" ]; then
    fail "$2: frame at $5,$6 size ${7}x$8 leaves the ${3}x$4 screen"
  else
    echo "ok: $2: frame at $5,$6 size ${7}x$8 on the ${3}x$4 screen"
  fi
}

# The window has been framed and placed (the program places it once more when the
# real frame is known): its frame stops changing.
settle() {
  settle_last=""
  settle_n=0
  while [ "$settle_n" -lt 20 ]; do
    settle_now=$(frame_of "$1")
    [ "$settle_now" = "$settle_last" ] && [ "$settle_n" -ge 4 ] && return 0
    settle_last=$settle_now
    settle_n=$((settle_n + 1))
    sleep 0.25
  done
}

start_program() {
  main=""
  "$program" --demo --demo-autoconnect --no-splash >>"$work/program.log" 2>&1 &
  program_pid=$!
  within 30 has_window "PYRALO 2.0" || { fail "the main window did not appear"; cat "$work/program.log"; return 1; }
  main=$(window_of "PYRALO 2.0")
  settle "$main"
}

# Closes the main window as its close box does, so it saves its place.
close_program() {
  wmctrl -i -c "$main"
  close_n=0
  while kill -0 "$program_pid" 2>/dev/null; do
    close_n=$((close_n + 1))
    if [ "$close_n" -ge 100 ]; then
      fail "the program did not end when its window was closed"
      kill "$program_pid"
      break
    fi
    sleep 0.2
  done
  wait "$program_pid" 2>/dev/null || true
}

maximised() { xprop -id "$1" _NET_WM_STATE | grep -q _NET_WM_STATE_MAXIMIZED_VERT; }

display_number=90
for screen in 1366x768 1920x1080; do
  width=${screen%x*}
  height=${screen#*x}
  while [ -e "/tmp/.X11-unix/X$display_number" ] || [ -e "/tmp/.X$display_number-lock" ]; do
    display_number=$((display_number + 1))
  done
  Xvfb ":$display_number" -screen 0 "${screen}x24" -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  pids="$pids $xvfb"
  export DISPLAY=":$display_number"
  within 10 xdpyinfo || within 10 xprop -root || { fail "Xvfb did not start"; continue; }
  openbox >"$work/openbox.log" 2>&1 &
  wm=$!
  pids="$pids $wm"
  within 10 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' || fail "openbox did not start"

  export QT_QPA_PLATFORM=xcb
  export PYRALO_CONFIG_DIR="$work/config-$screen"
  # Raw downloads and anything else the program keeps go below the work folder.
  export HOME="$work/home-$screen"
  mkdir -p "$PYRALO_CONFIG_DIR" "$HOME"

  echo "== $screen, first start"
  if start_program; then
    check_on_screen "$main" "main window" "$width" "$height"
    close_program
  fi
  stored_width=$(grep -i '^Width=' "$PYRALO_CONFIG_DIR/PYRALO.ini" || true)

  # The laptop's second start is from the file; the large screen's goes on at once.
  if [ "$width" = 1366 ]; then
    echo "== $screen, second start, from the settings file"
    start_program && check_on_screen "$main" "main window" "$width" "$height"
  else
    start_program
  fi
  if [ -n "${main:-}" ] && kill -0 "$program_pid" 2>/dev/null; then
    wmctrl -i -r "$main" -b add,maximized_vert,maximized_horz
    within 5 maximised "$main" || fail "the window manager did not maximise the window"
    sleep 0.5
    close_program
  fi
  grep -qi '^Maximized=1' "$PYRALO_CONFIG_DIR/PYRALO.ini" || fail "closed maximised, but the file does not say so"
  [ "$(grep -i '^Width=' "$PYRALO_CONFIG_DIR/PYRALO.ini")" = "$stored_width" ] ||
    fail "closed maximised, the file lost the normal size ($stored_width)"

  echo "== $screen, after it was closed maximised"
  if start_program; then
    within 5 maximised "$main" || fail "closed maximised, it did not open maximised"
    check_on_screen "$main" "maximised main window" "$width" "$height"
    if [ "$width" = 1366 ]; then
      # Two downloads (Alt+W), each acknowledged with Return: two explorers.
      for n in 1 2; do
        xdotool windowactivate --sync "$main" key --clearmodifiers alt+w 2>/dev/null || true
        # The count of registrations comes in a message box with the program's name.
        within 30 sh -c "[ \$(xdotool search --onlyvisible --name '^PYRALO 2.0\$' | wc -l) -ge 2 ]" ||
          fail "no message after download $n"
        sleep 0.3
        xdotool key Return
        within 20 sh -c "[ \$(xdotool search --onlyvisible --name '^Data explorer' | wc -l) -ge $n ]" ||
          fail "explorer $n did not open"
        sleep 0.5
      done
      explorers=$(xdotool search --onlyvisible --name '^Data explorer')
      set -- $explorers
      if [ $# -ge 2 ]; then
        settle "$1"
        settle "$2"
        check_on_screen "$1" "explorer 1" "$width" "$height"
        check_on_screen "$2" "explorer 2" "$width" "$height"
        [ "$(frame_of "$1")" != "$(frame_of "$2")" ] || fail "the second explorer lies exactly over the first"
      fi
    fi
    kill "$program_pid" 2>/dev/null || true
    wait "$program_pid" 2>/dev/null || true
  fi

  kill "$wm" "$xvfb" 2>/dev/null || true
  wait "$wm" "$xvfb" 2>/dev/null || true
  pids=""
done

if [ "$failures" -gt 0 ]; then
  echo "program output:"
  tail -n 40 "$work/program.log"
  exit 1
fi
echo "all windows on the screen"
