#!/usr/bin/env bash
# HuevantaStatus.exe under Wine and Xvfb, driven from outside as a user would meet it:
#   run_status_window.sh DELIVERABLES_BIN TESTS_BIN NATIVE_BIN DATA_DIR WORK_DIR enabled|disabled
# Runs inside a Wine session of its own (scripts/wine-batch) on an X display of its own. Few
# program starts (each one is slow where i386 is emulated), in this order; the two halves run as
# two tests, side by side:
#   enabled:
#   1. the calibrated monitor staged (probe), the screen metrics read (status_probe), together;
#   2. the enabled window: size and position, its pixels, the link cursor, clicks on both links;
#      a second start meanwhile brings it forward, shows no second window and exits 0; closing it
#      exits 0;
#   disabled:
#   3. a start without pictures (nothing shown, exit 0), the uncalibrated monitor staged, together;
#   4. the disabled window: its pixels;
#   5. a picture that loads to size the window and then fails in WM_CREATE: the "Initialization"
#      box, then exit 0.
# A probe holds the session's desktop from the start to the end, so that no step starts on a
# desktop that Wine is closing. A window that does not appear is reported with what its start had
# and lacked: the program's end, its pictures, the staged EDID, the desktop, the windows present
# and Wine's own errors; the checks that need that window (or box) then say that they did not run.
# Every wait has a limit, two minutes for a program that must end by itself. While a start that
# must end on its own runs (a second instance, a start without pictures), the windows are watched:
# an "Initialization" box or a window too many ends that start and fails the test at once.
set -uo pipefail
deliverables=$1 testbin=$2 nativebin=$3 data=$4 work=$5 half=$6
case $half in enabled | disabled) ;; *) echo "which half: enabled or disabled"; exit 2 ;; esac
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
source "$root/scripts/wine-env" || exit 1
native() { "$root/scripts/wine-native" "$@" >/dev/null; }

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
# A check that depends on a window or box that never appeared is not run, and says so (the step
# has failed already).
not_run() { echo "not run: $1 ($2)"; }
check() { local what=$1; shift; if "$@"; then pass "$what"; else fail "$what"; fi; }

rm -rf "$work"
mkdir -p "$work"
wwin() { local p; p=$(cd "$1" && pwd); echo "Z:${p//\//\\}"; }

# The web addresses as the program has them (one source: its product settings).
product_url=$(sed -n 's/.*ProductWebAddress\[\] = "\(.*\)";/\1/p' "$root/status/product_settings.h")
maker_url=$(sed -n 's/.*MakerWebAddress\[\] = "\(.*\)";/\1/p' "$root/status/product_settings.h")

# Wine draws the frame itself (Decorated = N), so the X window is the whole window and its
# geometry is the window's outer size and position; without it the X window is the client area
# and the frame is left to a window manager, which this display does not have.
# ShellExecuteA("open", "http://...") runs the command of HKCR\http\shell\open\command, Wine's
# winebrowser, which starts the first program it finds in HKCU\Software\Wine\WineBrowser,
# value "Browsers" (a comma-separated list; by default xdg-open, firefox, ...): pointed here at a
# script that logs the address it is given.
browser="$work/browser.sh"
urls="$work/urls.log"
printf '#!/bin/sh\necho "$1" >> "%s"\n' "$urls" >"$browser"
chmod +x "$browser"
edid_key='HKLM\SYSTEM\CurrentControlSet\Enum\DISPLAY\Default_Monitor\0000&0000\Device Parameters'
restore() {
  [ -n "${swapper_PID:-}" ] && kill "$swapper_PID" 2>/dev/null
  [ -n "${holder:-}" ] && kill "$holder" 2>/dev/null
  native reg delete 'HKCU\Software\Wine\X11 Driver' /v Decorated /f
  native reg delete 'HKCU\Software\Wine\WineBrowser' /v Browsers /f
  native reg delete "$edid_key" /v EDID /f
}
trap restore EXIT
native reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f
native reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /d "$browser" /f

# A directory for a run of the program: the program and the named pictures.
rundir() {
  local dir="$work/$1"; shift
  mkdir -p "$dir"
  cp "$deliverables/HuevantaStatus.exe" "$dir/"
  for p in "$@"; do cp "$deliverables/$p" "$dir/"; done
  echo "$dir"
}
# start DIR LOG: starts the program in DIR in the background; its pid in $started. Wine's own
# errors go to the log: the program itself says nothing on its errors.
start() {
  (cd "$1" && exec env WINEDEBUG=-all,err+all wine ./HuevantaStatus.exe >"$2" 2>&1 </dev/null) &
  started=$!
}
# windows NAME [--onlyvisible]: how many X windows (mapped or not) carry that title.
windows() { xdotool search ${2:-} --name "^$1\$" 2>/dev/null | wc -l; }
# wait_exit PID SECONDS: the exit code, or 124 when the program is still running.
wait_exit() {
  local pid=$1 limit=$2 t=0
  while kill -0 "$pid" 2>/dev/null; do
    sleep 1; t=$((t + 1))
    if [ $t -ge "$limit" ]; then kill "$pid" 2>/dev/null; return 124; fi
  done
  wait "$pid"
}
# watch_windows PID SECONDS ALLOWED: watches the windows while PID runs, for at most SECONDS, and
# prints the most "Huevanta" windows and "Initialization" boxes seen at once. A box (it would wait
# for a user forever), more than ALLOWED "Huevanta" windows, or the time limit ends PID at once;
# wait_exit then reports that it did not end by itself.
watch_windows() {
  local pid=$1 end=$((SECONDS + $2)) allowed=$3 most=0 boxes=0 n b running=1
  while [ $running = 1 ]; do
    kill -0 "$pid" 2>/dev/null || running=0  # one more look after the end
    n=$(windows Huevanta); [ "$n" -gt "$most" ] && most=$n
    b=$(windows Initialization); [ "$b" -gt "$boxes" ] && boxes=$b
    [ $running = 1 ] || break
    if [ "$b" -gt 0 ] || [ "$n" -gt "$allowed" ] || [ $SECONDS -ge $end ]; then
      kill "$pid" 2>/dev/null
      break
    fi
    sleep 0.2
  done
  echo "$most $boxes"
}
# find_window NAME PID: the first window named NAME, waiting for it while PID runs (at most five
# minutes); empty when PID ends first, when an "Initialization" box comes instead, or when the
# status window is shown where the box is awaited.
find_window() {
  local name=$1 pid=$2 end=$((SECONDS + 300)) wid
  while [ $SECONDS -lt $end ]; do
    wid=$(xdotool search --name "^$name\$" 2>/dev/null | head -n 1)
    [ -n "$wid" ] && { echo "$wid"; return; }
    if [ "$name" != Initialization ] && [ "$(windows Initialization)" != 0 ]; then
      echo "   an Initialization box instead of the window" >&2
      return
    fi
    if [ "$name" = Initialization ] && [ "$(windows Huevanta --onlyvisible)" != 0 ]; then
      echo "   the status window instead of the Initialization box" >&2
      return
    fi
    kill -0 "$pid" 2>/dev/null || return
    sleep 0.5
  done
}

# no_window WHAT PID DIR LOG EDID: fails WHAT, and says which condition of the start was missing:
# the program's end, its pictures, the staged EDID, the session's desktop, the windows present,
# and what Wine said. Ends PID when it still runs (whatever it shows would wait for a user).
no_window() {
  local what=$1 pid=$2 dir=$3 log=$4 edid=$5 state staged
  if kill -0 "$pid" 2>/dev/null; then state="still running, no window after 5 minutes"
  else state="ended by itself (its exit code below)"; fi
  fail "$what"
  echo "   the program: $state"
  echo "   pictures in its directory: $(cd "$dir" && ls *.bmp 2>/dev/null | tr '\n' ' ')"
  staged=$("$HUEVANTA_WINE64" reg query "$edid_key" /v EDID 2>/dev/null | tr -d '\r' |
    sed -n 's/.*REG_BINARY *//p' | tr a-f A-F)
  if [ "$staged" = "$(tr -cd '0-9A-Fa-f' <"$edid" | tr a-f A-F)" ]; then staged="yes, $(basename "$edid")"
  else staged="no (the monitor's EDID: ${staged:-none})"; fi
  echo "   EDID staged: $staged"
  echo "   the desktop holder: $(kill -0 "$holder" 2>/dev/null && echo running || echo ended)"
  echo "   windows present: $(xdotool search --name . 2>/dev/null | while read -r w; do
    printf '"%s" ' "$(xdotool getwindowname "$w" 2>/dev/null)"; done)"
  echo "   Wine said: $(tr -d '\r' <"$log" | head -n 20)"
  kill "$pid" 2>/dev/null
}

# Where a picture lies inside a screenshot of the window: "X Y", exact pixels only.
locate() {
  local shot=$1 picture=$2
  convert "$picture" -crop 64x64+0+0 +repage "$work/patch.png"
  compare -metric AE -subimage-search "$shot" "$work/patch.png" null: 2>&1 |
    sed -n 's/^0 @ \([0-9]*\),\([0-9]*\).*/\1 \2/p'
}
# differing SHOT X Y PICTURE: how many pixels of the picture's visible part differ on the screen
# (the frame allowances clip a few columns and rows at the right and bottom).
differing() {
  local shot=$1 x=$2 y=$3 picture=$4 w h
  w=$(( $(identify -format %w "$picture") - 8 )); h=$(( $(identify -format %h "$picture") - 8 ))
  convert "$shot" -crop "${w}x${h}+$x+$y" +repage "$work/client.png"
  convert "$picture" -crop "${w}x${h}+0+0" +repage "$work/expected.png"
  compare -metric AE "$work/client.png" "$work/expected.png" null: 2>&1 | cut -d' ' -f1
}
# shows_picture WID PICTURE OTHER: the window shows PICTURE pixel for pixel and not OTHER.
shows_picture() {
  local wid=$1 picture=$2 other=$3 shot="$work/shot-$(basename "$2" .bmp).png" at
  # The first timer tick renders at once; allow a few for the paint to reach the screen.
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    import -window "$wid" "$shot" 2>/dev/null
    at=$(locate "$shot" "$picture")
    [ -n "$at" ] && break
    sleep 1
  done
  [ -n "$at" ] || { echo "   $picture not found on the screen (shot: $shot)"; return 1; }
  set -- $at
  local same other_diff
  same=$(differing "$shot" "$1" "$2" "$picture")
  other_diff=$(differing "$shot" "$1" "$2" "$other")
  echo "   $picture at client offset ($1, $2): $same pixels differ; from $(basename "$other"): $other_diff"
  client_x=$1 client_y=$2
  [ "$same" = 0 ] && [ "$other_diff" -gt 1000 ]
}
cursor() { "$nativebin/x_cursor_probe"; }
# hover WID X Y [hand|arrow]: moves the pointer to the client point and prints the X cursor shown
# there, once it is the hand (hot spot at the fingertip) or not, as asked (at most 10 s: the
# program answers the move in its own time).
hand='^32x32 hot=12,4 '
hover() {
  local shown
  xdotool mousemove --window "$1" $((client_x + $2)) $((client_y + $3))
  for _ in $(seq 20); do
    sleep 0.5
    shown=$(cursor)
    case ${4:-} in
      hand) grep -q "$hand" <<<"$shown" && break ;;
      arrow) grep -q "$hand" <<<"$shown" || break ;;
    esac
  done
  echo "$shown"
}

# The session's desktop stays up from here to the end: without a program on it between two
# steps, Wine closes it, and a program that starts at that moment may join the closing desktop
# and end without a window.
ready="$work/desktop.ready"
wine "$testbin/status_probe.exe" desktop "$(wwin "$work")\\desktop.ready" >/dev/null 2>&1 </dev/null &
holder=$!
for _ in $(seq 600); do [ -e "$ready" ] || ! kill -0 $holder 2>/dev/null && break; sleep 0.5; done
[ -e "$ready" ] || { fail "the desktop is held for the run"; holder=; }

if [ "$half" = enabled ]; then
  echo "== 1. calibrated monitor staged; screen metrics"
  wine "$testbin/probe.exe" stage "$(wwin "$data")\\sample-monitor.hex" >"$work/stage1.log" 2>&1 &
  stage=$!
  metrics=$(timeout 300 wine "$testbin/status_probe.exe" metrics 2>/dev/null | tr -d '\r')
  wait_exit $stage 300
  check "calibrated EDID staged" test $? = 0
  read -r cx cy <<<"$metrics"
  echo "   SM_CXFULLSCREEN $cx, SM_CYFULLSCREEN $cy"

  echo "== 2. enabled window"
  dir=$(rundir enabled HuevantaEnable.bmp HuevantaDisable.bmp)
  start "$dir" "$work/enabled.log"; first=$started
  wid=$(find_window Huevanta "$first")
  if [ -z "$wid" ]; then
    no_window "the enabled window appears" "$first" "$dir" "$work/enabled.log" "$data/sample-monitor.hex"
    wait_exit "$first" 120; rc=$?
    not_run "closing the window ends the program with exit code 0" \
      "the enabled window never appeared; the program's exit code: $rc"
  else
    geometry=$(xdotool getwindowgeometry "$wid" | tr -d ' ' | tr '\n' ' ')
    echo "   $geometry"
    # 300 x 200 pictures: picture + 5 by picture + 25, centred, negative halves truncated to zero.
    want_x=$(( (cx - 305) / 2 )) want_y=$(( (cy - 225) / 2 ))
    check "outer size 305x225 at ($want_x, $want_y)" \
      grep -q "Position:$want_x,$want_y(screen:0) Geometry:305x225" <<<"$geometry"
    check "the enabled picture is shown" shows_picture "$wid" "$dir/HuevantaEnable.bmp" "$dir/HuevantaDisable.bmp"

    away=$(hover "$wid" 100 130 arrow)
    over_product=$(hover "$wid" 200 28 hand)
    over_maker=$(hover "$wid" 159 175 hand)  # the "l" of the address, above its x-height
    back=$(hover "$wid" 60 100 arrow)
    echo "   cursor away: $away; over the product link: $over_product; over the maker link: $over_maker; away: $back"
    check "link cursor over the product link (32x32, hot spot at the fingertip)" \
      grep -q "$hand" <<<"$over_product"
    check "link cursor over the maker link" test "$over_maker" = "$over_product"
    check "arrow away from the links" test -n "$away" -a "$away" != "$over_product" -a "$back" = "$away"

    # A double click on the product link opens it twice (no CS_DBLCLKS); one click on the maker's.
    xdotool mousemove --window "$wid" $((client_x + 200)) $((client_y + 28)) click --repeat 2 --delay 150 1
    xdotool mousemove --window "$wid" $((client_x + 159)) $((client_y + 175)) click 1
    xdotool mousemove --window "$wid" $((client_x + 100)) $((client_y + 130)) click 1

    # Another window takes the foreground first; the second start must bring the status window
    # forward again.
    ready="$work/foreground.ready"
    wine "$testbin/status_probe.exe" foreground "$(wwin "$work")\\foreground.ready" \
      >"$work/foreground.log" 2>/dev/null </dev/null &
    watcher=$!
    for _ in $(seq 600); do [ -e "$ready" ] || ! kill -0 $watcher 2>/dev/null && break; sleep 0.5; done
    start "$dir" "$work/second.log"; second=$started
    read -r most boxes <<<"$(watch_windows "$second" 120 1)"
    wait_exit "$second" 30; rc=$?
    wait_exit "$watcher" 120
    check "a second start brings the status window forward ($(tr -d '\r' <"$work/foreground.log"))" \
      test "$(tr -d '\r' <"$work/foreground.log")" = HuevantaIconAbout.ico
    check "a second start exits 0 (got $rc)" test $rc = 0
    check "a second start shows no second window (at most $most, the first one stays) and no box ($boxes)" \
      test "$most" = 1 -a "$(windows Huevanta)" = 1 -a "$boxes" = 0

    for _ in $(seq 600); do [ "$(wc -l <"$urls" 2>/dev/null || echo 0)" -ge 3 ] && break; sleep 1; done
    sleep 2
    echo "   addresses opened: $(tr '\n' ' ' <"$urls" 2>/dev/null)"
    check "product link opened twice, maker link once, nothing else" \
      test "$(sort "$urls" 2>/dev/null | tr '\n' ' ')" = "$(printf '%s\n' "$maker_url" "$product_url" "$product_url" | sort | tr '\n' ' ')"

    xdotool key --window "$wid" alt+F4
    wait_exit "$first" 120; rc=$?
    check "closing the window ends the program with exit code 0 (got $rc)" test $rc = 0
  fi
fi

if [ "$half" = disabled ]; then
  echo "== 3. no pictures; uncalibrated monitor staged"
  wine "$testbin/probe.exe" stage "$(wwin "$data")\\uncalibrated-monitor.hex" >"$work/stage2.log" 2>&1 &
  stage=$!
  dir=$(rundir missing)
  start "$dir" "$work/missing.log"; missing=$started
  read -r most boxes <<<"$(watch_windows "$missing" 120 0)"
  wait_exit "$missing" 30; rc=$?
  check "a start without its picture exits 0 (got $rc)" test $rc = 0
  check "a start without its picture shows no window ($most) and no box ($boxes)" \
    test "$most" = 0 -a "$boxes" = 0
  wait_exit $stage 300
  check "uncalibrated EDID staged" test $? = 0

  echo "== 4. disabled window"
  dir=$(rundir disabled HuevantaEnable.bmp HuevantaDisable.bmp)
  start "$dir" "$work/disabled.log"; third=$started
  wid=$(find_window Huevanta "$third")
  if [ -z "$wid" ]; then
    no_window "the disabled window appears" "$third" "$dir" "$work/disabled.log" "$data/uncalibrated-monitor.hex"
    wait_exit "$third" 120; rc=$?
    not_run "the disabled window closes with exit code 0" \
      "the disabled window never appeared; the program's exit code: $rc"
  else
    check "the disabled picture is shown" shows_picture "$wid" "$dir/HuevantaDisable.bmp" "$dir/HuevantaEnable.bmp"
    xdotool key --window "$wid" alt+F4
    wait_exit "$third" 120; rc=$?
    check "the disabled window closes with exit code 0 (got $rc)" test $rc = 0
  fi

  echo "== 5. picture loads to size the window, then fails in WM_CREATE"
  dir=$(rundir initialization HuevantaDisable.bmp)
  echo "not a bitmap" >"$work/broken.bmp"
  # Without the helper watching, the picture loads twice and the window comes instead of the box:
  # no start then.
  "$nativebin/swap_on_open" "$dir" HuevantaDisable.bmp "$work/broken.bmp" >"$work/swap.log" 2>&1 &
  swapper_PID=$!
  for _ in $(seq 120); do
    grep -qx ready "$work/swap.log" && break
    kill -0 $swapper_PID 2>/dev/null || break
    sleep 0.5
  done
  if ! grep -qx ready "$work/swap.log"; then
    if kill -0 $swapper_PID 2>/dev/null; then state="still not ready after 60 s"
    else wait $swapper_PID; state="ended with exit code $?"; fi
    fail "the swap helper is ready before the start ($state; it said: $(tr '\n' ' ' <"$work/swap.log"))"
  else
    (cd "$dir" && exec env WINEDEBUG=-all,+msgbox wine ./HuevantaStatus.exe >"$work/initialization.log" 2>&1 </dev/null) &
    init=$!
    box=$(find_window Initialization "$init")
    if [ -z "$box" ]; then
      fail "the Initialization box appears"
      kill "$init" 2>/dev/null
      wait_exit "$init" 120; rc=$?
      not_run "after the box the program exits 0" "the box never appeared; the program's exit code: $rc"
      not_run "the box says the message, a line feed and the file name" "the box never appeared"
    else
      pass "the Initialization box appears"
      # Found as soon as it exists; it takes keys once it is shown.
      for _ in $(seq 60); do
        xdotool search --onlyvisible --name '^Initialization$' 2>/dev/null | grep -qx "$box" && break
        sleep 0.5
      done
      # The window exists while WM_CREATE runs, but is never shown.
      check "no status window shown beside the box" test "$(windows Huevanta --onlyvisible)" = 0
      import -window "$box" "$work/initialization-box.png" 2>/dev/null
      # A key that comes while the box is still being set up is lost: sent again while it stays.
      for _ in $(seq 30); do
        xdotool key --window "$box" Return 2>/dev/null
        sleep 1
        [ "$(windows Initialization)" = 0 ] && break
      done
      wait_exit "$init" 120; rc=$?
      check "after the box the program exits 0 (got $rc)" test $rc = 0
      # Wine's message-box trace carries the text: the message, a line feed and the file name.
      text=$(grep -a -o 'MSGBOX_OnInit .*' "$work/initialization.log" | tr -d '\r')
      echo "   $text"
      check "the box says the message, a line feed and the file name" \
        test "$text" = 'MSGBOX_OnInit L"Cannot load bitmap from file\nHuevantaDisable.bmp"'
    fi
  fi
fi

echo "== $failures failure(s)"
[ "$failures" = 0 ]
