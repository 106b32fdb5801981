#!/usr/bin/env bash
# The property page for real: registered, shown by the system's property frame under Xvfb, a
# new threshold typed into its field with xdotool and confirmed with OK. The page must show the
# transform's 255 when it opens and receive the typed 77. Wine's frame never calls the page's
# Apply (its sheet procedure handles only the page's activation and deactivation), so there the
# threshold stays 255; a frame that applies leaves 77. Apply itself is tested in process.
#   run_page_frame.sh DELIVERABLES_BIN TESTS_BIN WORK_DIR
set -uo pipefail
bin=$1 testbin=$2 work=$3
root="$(cd "$(dirname "$0")/../../.." && pwd)"
source "$root/scripts/wine-env" || exit 1
rm -rf "$work" && mkdir -p "$work"
[ -n "${DISPLAY:-}" ] || { echo "needs an X display"; exit 1; }
dll="Z:${bin//\//\\}\\HuevantaTransform.dll"
regsvr32='C:\windows\syswow64\regsvr32.exe'
"$root/scripts/wine-run" "$regsvr32" /s "$dll" || { echo "regsvr32 failed"; exit 1; }
trap '"$root/scripts/wine-run" "$regsvr32" /s /u "$dll"' EXIT

wine "$testbin/page_frame.exe" >"$work/frame.log" 2>&1 </dev/null &
frame=$!
# The field's state as the frame last printed it: "shown TEXT", "hidden TEXT" or "none".
field() { tr -d '\r' <"$work/frame.log" | sed -n 's/^field state: //p' | tail -n 1; }
stop() {
  echo "$1"; kill $frame 2>/dev/null; wait $frame 2>/dev/null; tr -d '\r' <"$work/frame.log"; exit 1
}
# The frame's X window appears when the frame is shown, but its page takes input only once the
# page's field is there and shown: the typing waits for both.
window=""
for _ in $(seq 1 240); do
  [[ $(field) == shown* ]] &&
    window=$(xdotool search --name '^Properties for Huevanta$' 2>/dev/null | head -n 1)
  [ -n "$window" ] && break
  kill -0 $frame 2>/dev/null || break
  sleep 0.5
done
[ -n "$window" ] || stop "no property frame with its page's field shown appeared (the field: $(field))"
# The page's one field lies at (157, 55) of the frame's client area (no window manager: the X
# window is the client area): a double click selects its text, 77 replaces it. Typing that did
# not reach the field (a page that takes input late) is sent again.
typed=""
for attempt in $(seq 1 10); do
  [ "$attempt" = 1 ] || echo "the field shows \"$(field)\" after the typing: typed again"
  xdotool mousemove --window "$window" 157 55 click --repeat 2 1
  xdotool type --delay 100 77
  for _ in $(seq 1 20); do
    [ "$(field)" = "shown 77" ] && { typed=yes; break; }
    kill -0 $frame 2>/dev/null || break
    sleep 0.5
  done
  [ -n "$typed" ] && break
  kill -0 $frame 2>/dev/null || break
done
[ -n "$typed" ] || stop "the typed 77 did not reach the page's field (the field: $(field))"
# Return is OK; sent again while the frame stays.
for _ in $(seq 1 12); do
  xdotool key Return
  for _ in $(seq 1 10); do
    xdotool search --name '^Properties for Huevanta$' >/dev/null 2>&1 || break 2
    sleep 0.5
  done
done
for _ in $(seq 1 60); do kill -0 $frame 2>/dev/null || break; sleep 0.5; done
kill $frame 2>/dev/null
wait $frame 2>/dev/null
tr -d '\r' <"$work/frame.log" >"$work/frame.txt"
cat "$work/frame.txt"
grep -q "threshold before: 255" "$work/frame.txt" &&
  grep -q "^field: 255" "$work/frame.txt" && grep -q "^field: 77" "$work/frame.txt" &&
  grep -q "^frame: 0x00000000" "$work/frame.txt" &&
  grep -Eq "threshold after: (77|255)$" "$work/frame.txt"
