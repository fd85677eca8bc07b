#!/usr/bin/env bash
# The whole program in its window on a private X server: it starts, its page calls in,
# a screenshot goes to the build folder, the window carries its title and sizes, and the
# default global hotkey brings it back to the front from behind another window.
# Usage: smoke.sh PATH/TO/tolvane BUILD_FOLDER
set -euo pipefail
tolvane=$1
out=$2

root=$(mktemp -d /tmp/tolvane-smoke-XXXXXX)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$root"
}
trap cleanup EXIT

fail() {
  echo "desktop smoke: $*" >&2
  [ -f "$root/tolvane.log" ] && sed 's/^/  tolvane: /' "$root/tolvane.log" >&2
  exit 1
}

# Polls `condition` (a command) for at most `seconds`.
wait_for() {
  local seconds=$1 what=$2
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    ((SECONDS < deadline)) || fail "gave up waiting for $what"
    sleep 0.1
  done
}

mkdir -p "$root/home" "$root/config" "$root/data" "$root/cache" "$root/runtime"
chmod 700 "$root/runtime"
export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" \
  XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/runtime" \
  NO_AT_BRIDGE=1 GDK_BACKEND=x11 GTK_USE_PORTAL=0 MESA_SHADER_CACHE_DISABLE=true
unset WAYLAND_DISPLAY TOLVANE_DEVTOOLS

# Our own session bus and X server (local connections only).
dbus-daemon --session --nofork --print-address=3 3>"$root/bus" 2>"$root/bus.log" &
pids+=($!)
wait_for 10 "the session bus" test -s "$root/bus"
export DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$root/bus")
Xvfb -displayfd 3 -nolisten tcp -screen 0 1600x1000x24 -noreset 3>"$root/display" 2>"$root/xvfb.log" &
pids+=($!)
wait_for 10 "Xvfb" test -s "$root/display"
export DISPLAY=":$(head -n 1 "$root/display")"

TOLVANE_REPORT_READY=1 "$tolvane" 2>"$root/tolvane.log" &
app=$!
pids+=($app)
page_ready() {
  kill -0 "$app" 2>/dev/null || fail "tolvane ended before its page was ready"
  grep -qx "tolvane: page ready" "$root/tolvane.log"
}
wait_for 60 "the page to call in" page_ready

window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Tolvane$' | head -n 1)
[ -n "$window" ] || fail "no visible window titled Tolvane"
xprop -id "$window" _NET_WM_NAME | grep -q '= "Tolvane"$' || fail "the window title is not Tolvane"
xwininfo -id "$window" | grep -q 'Width: 1200' || fail "the window is not 1200 wide"
xwininfo -id "$window" | grep -q 'Height: 800' || fail "the window is not 800 high"
xprop -id "$window" WM_NORMAL_HINTS | grep -q 'program specified minimum size: 800 by 500' ||
  fail "the window does not ask for a minimum of 800 by 500"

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
