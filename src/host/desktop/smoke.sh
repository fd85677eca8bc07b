#!/usr/bin/env bash
# The whole program in its window on a private X server: it starts, its page calls in,
# a screenshot goes to the build folder, the window carries its title, sizes, class and
# icon, and the default global hotkey brings it back to the front from behind another window.
# Usage: smoke.sh PATH/TO/tolvane BUILD_FOLDER
set -euo pipefail
tolvane=$1
out=$2

session_name="desktop smoke"
session_folder="tolvane-smoke"
session_logs() {
  [ -f "$root/tolvane.log" ] && sed 's/^/  tolvane: /' "$root/tolvane.log"
}
source "$(dirname "${BASH_SOURCE[0]}")/desktop_session.sh"

start_tolvane "$root/tolvane.log" "the page" "$tolvane"
xprop -id "$window" _NET_WM_NAME | grep -q '= "Tolvane"$' || fail "the window title is not Tolvane"
xwininfo -id "$window" | grep -q 'Width: 1200' || fail "the window is not 1200 wide"
xwininfo -id "$window" | grep -q 'Height: 800' || fail "the window is not 800 high"
xprop -id "$window" WM_NORMAL_HINTS | grep -q 'program specified minimum size: 800 by 500' ||
  fail "the window does not ask for a minimum of 800 by 500"
# A dock matches the window to the desktop entry by its class (the entry's StartupWMClass)
# and shows its icon: run from the build folder, no icon theme has it, so the copies built
# into the program serve, in each of their sizes.
class=$(xprop -id "$window" WM_CLASS)
[ "$class" = 'WM_CLASS(STRING) = "dev.tolvane.app", "dev.tolvane.app"' ] || fail "the window's class is wrong: $class"
icons=$(xprop -len 4000000 -id "$window" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | sort -u | tr '\n' ' ')
for size in 32 128 256; do
  grep -q "Icon ($size x $size)" <<<"$icons" || fail "the window has no ${size}x$size icon (it has: ${icons:-none})"
done

# A second instance ends during its setup step, before any window or page.
if timeout 30 "$tolvane" 2>"$root/second.log"; then fail "a second instance kept running"; fi
grep -q "Tolvane is already running. Close the other instance before reopening." "$root/second.log" ||
  fail "a second instance did not say why it ended: $(cat "$root/second.log")"

# Let the page paint (a loaded machine may take a while), then keep a picture of it.
for _ in $(seq 1 40); do
  import -window root "$out/desktop-smoke.png"
  colours=$(convert "$out/desktop-smoke.png" -format %k info: 2>/dev/null || echo 0)
  [ "$colours" -gt 8 ] && break
  sleep 0.5
done
[ "$colours" -gt 8 ] || fail "the window showed no page within 20 seconds"
echo "desktop smoke: screenshot in $out/desktop-smoke.png"

# Another window covers ours and has the focus.
xlogo -geometry 1600x1000+0+0 2>/dev/null &
pids+=($!)
cover=$(timeout 20 xdotool search --sync --onlyvisible --class xlogo | head -n 1)
[ -n "$cover" ] || fail "the covering window did not appear"
timeout 20 xdotool windowraise "$cover" windowfocus --sync "$cover"
[ "$(xdotool getwindowfocus)" = "$cover" ] || fail "the covering window did not take the focus"

# Press the hotkey until the window comes forward (the page may still be registering it).
in_front() {
  xdotool key ctrl+shift+p
  sleep 0.2
  [ "$(xdotool getwindowfocus)" = "$window" ]
}
wait_for 30 "the hotkey to bring the window to the front" in_front
top=$(xwininfo -root -children | awk '/children:/ {found=1; next} found && /0x/ {print $1; exit}')
[ "$((top))" = "$((window))" ] || fail "the window has the focus but is not on top"
echo "desktop smoke: the hotkey brought the window to the front"

kill -TERM "$app"
wait "$app" || fail "tolvane did not end cleanly on SIGTERM"
echo "desktop smoke: passed"
