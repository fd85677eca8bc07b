# shellcheck shell=bash
# A private desktop session for the scripts that run the whole program in its window,
# sourced by them. Before sourcing, a script sets `session_name` (the label of its
# messages) and `session_folder` (the name of its temporary folder under /tmp), and it may
# set `session_stop` (the signal that ends its processes on exit, TERM unless set) and
# define `session_logs` (prints the logs that explain a failure).
#
# Sourcing makes the temporary folder `root` with a home and XDG folders of its own,
# exports them with the environment the program runs in, and starts a session bus and an
# X server (local connections only). On exit every process in `pids` is ended, the last
# started first, and the folder is removed. `start_tolvane` starts the program itself.

: "${session_name:?set by the sourcing script}" "${session_folder:?set by the sourcing script}"
root=$(mktemp -d "/tmp/$session_folder-XXXXXX")
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "-${session_stop:-TERM}" "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$root"
}
trap cleanup EXIT

# Says what went wrong, with the script's logs, and ends the script.
fail() {
  echo "$session_name: $*" >&2
  if declare -F session_logs >/dev/null; then session_logs >&2 || true; fi
  exit 1
}

# Polls `condition` (a command) for at most `seconds`; fails naming `what` after that.
# Usage: wait_for SECONDS WHAT CONDITION...
wait_for() {
  local seconds=$1 what=$2
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    ((SECONDS < deadline)) || fail "gave up waiting for $what"
    sleep 0.1
  done
}

# Starts the program and waits until its page has called in and its window shows; after it
# `app` is the program's process and `window` its X window. The words after WHAT are what
# `env` runs (environment settings, then the program); the program's errors go to LOG.
# Usage: start_tolvane LOG WHAT [ENV WORDS...] PROGRAM
start_tolvane() {
  local log=$1 what=$2
  shift 2
  TOLVANE_REPORT_READY=1 env "$@" 2>"$log" &
  app=$!
  pids+=($app)
  wait_for 60 "$what to call in" page_called_in "$log" "$what"
  window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Tolvane$' | head -n 1)
  [ -n "$window" ] || fail "$what showed no window titled Tolvane"
}
page_called_in() {
  kill -0 "$app" 2>/dev/null || fail "the program ended before $2 was ready"
  grep -qx "tolvane: page ready" "$1"
}

mkdir -p "$root/home" "$root/config" "$root/data" "$root/cache" "$root/runtime"
chmod 700 "$root/runtime"
export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" \
  XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/runtime" \
  NO_AT_BRIDGE=1 GDK_BACKEND=x11 GTK_USE_PORTAL=0 MESA_SHADER_CACHE_DISABLE=true
unset WAYLAND_DISPLAY TOLVANE_DEVTOOLS

dbus-daemon --session --nofork --print-address=3 3>"$root/bus" 2>"$root/bus.log" >&2 &
pids+=($!)
wait_for 10 "the session bus" test -s "$root/bus"
export DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$root/bus")
Xvfb -displayfd 3 -nolisten tcp -screen 0 1600x1000x24 -noreset 3>"$root/display" 2>"$root/xvfb.log" &
pids+=($!)
wait_for 10 "Xvfb" test -s "$root/display"
export DISPLAY=":$(head -n 1 "$root/display")"
