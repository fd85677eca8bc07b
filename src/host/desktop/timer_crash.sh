#!/usr/bin/env bash
# A task timer survives a crash of the whole program: in the window on a private X server
# a timer is started from the task list with the keyboard, the page keeps its heartbeat,
# the program is killed with SIGKILL, and at the next start the recovery dialog stops the
# entry at the last heartbeat, so the time up to the crash is kept.
# Each step waits for the page's own state (read over the accessibility bus, see
# testing/page_state.py), a stored row or the heartbeat in the page's storage, never for a
# fixed time, so a busy machine only makes it slower.
# Usage: timer_crash.sh PATH/TO/tolvane [FOLDER_FOR_SCREENSHOTS]
set -euo pipefail
tolvane=$1
out=${2:-}

session_name="timer crash"
session_folder="tolvane-crash"
session_stop=KILL
session_logs() {
  local log
  for log in "$root"/run*.log; do
    [ -f "$log" ] && sed "s/^/  $(basename "$log" .log): /" "$log"
  done
  return 0
}
source "$(dirname "${BASH_SOURCE[0]}")/desktop_session.sh"

config="$XDG_CONFIG_HOME/dev.tolvane.app"
db="$config/tolvane.db"
# Past the welcome dialog: only the dialog under test may appear.
mkdir -p "$config"
printf '%s' '{"assistant_history":false,"ai_requests":false,"welcome_seen":true}' >"$config/privacy.json"

app=
window=
run=0
# The program joins the accessibility bus (which the session bus starts on the first ask),
# so that the page's state can be read.
start_program() {
  run=$((run + 1))
  start_tolvane "$root/run$run.log" "the page of run $run" -u NO_AT_BRIDGE "$tolvane"
  timeout 20 xdotool windowactivate --sync "$window" 2>/dev/null || timeout 20 xdotool windowfocus --sync "$window"
}
# The processes the program started (its web processes), all the way down.
descendants() {
  local child
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null || true); do
    echo "$child"
    descendants "$child"
  done
  return 0
}
helpers=()
helpers_gone() {
  local pid
  for pid in "${helpers[@]}"; do
    kill -0 "$pid" 2>/dev/null && return 1
  done
  return 0
}
# SIGKILL, as a crash or power loss would end it; its web processes follow on their own.
crash_program() {
  helpers=($(descendants "$app"))
  kill -9 "$app"
  wait "$app" 2>/dev/null || true
  wait_for 30 "the web processes of run $run to end" helpers_gone
}
stop_program() {
  helpers=($(descendants "$app"))
  kill -TERM "$app"
  wait "$app" || fail "run $run did not end cleanly"
  wait_for 30 "the web processes of run $run to end" helpers_gone
}
sql() { sqlite3 -cmd ".timeout 5000" "$db" "$@"; }
page_state="$(dirname "${BASH_SOURCE[0]}")/testing/page_state.py"
# Usage: page shows|focus ROLE NAME, or page focused (see testing/page_state.py).
page() { "$page_state" "$app" "$@"; }
# Usage: focused_is ROLE NAME-PATTERN (a shell pattern)
focused_is() { [[ "$(page focused)" == $1:\ $2 ]]; }
key() { xdotool key --window "$window" --clearmodifiers "$1"; }
# Puts the focus on a control and presses Return there, as a keyboard user would after
# moving to it.
press_on() {
  wait_for 60 "the $1 \"$2\" of run $run" page shows "$1" "$2"
  wait_for 20 "the focus on the $1 \"$2\"" page focus "$1" "$2"
  key Return
}
# The heartbeat the page left in the web view's local storage (an SQLite file whose
# values are UTF-16 text; an ISO time is ASCII, so every other byte is zero), as far as
# WebKit has written it there.
last_seen() {
  local file hex
  for file in "$XDG_DATA_HOME"/dev.tolvane.app/localstorage/*.localstorage; do
    [ -f "$file" ] || continue
    hex=$(sqlite3 "$file" "SELECT hex(value) FROM ItemTable WHERE key = 'tolvane:timer:lastSeen'")
    printf '%b' "$(printf '%s' "$hex" | sed -E 's/(..)00/\\x\1/g')"
  done
}
# A picture for a person to look at, once the window shows more than a blank page (what
# the accessibility bus reports may be ahead of what is painted).
screenshot() {
  [ -n "$out" ] || return 0
  painted() {
    import -window root "$out/timer-crash-$1.png" 2>/dev/null &&
      (($(convert "$out/timer-crash-$1.png" -format %k info: 2>/dev/null || echo 0) > 8))
  }
  local deadline=$((SECONDS + 20))
  until painted "$1" || ((SECONDS >= deadline)); do :; done
}

# Run 1: the database is made (the last migration's trigger is there), then a project
# with one task.
start_program
schema_ready() { [ -f "$db" ] && [ "$(sql "SELECT count(*) FROM sqlite_master WHERE name = 'timer_start'" 2>/dev/null)" = 1 ]; }
wait_for 30 "the database schema" schema_ready
sql "INSERT INTO projects (name, type, path, phase) VALUES ('Atlas', 'code', '$root/home', 'mvp');
     INSERT INTO tasks (project_id, title) VALUES ((SELECT max(id) FROM projects), 'Write the parser');
     UPDATE projects SET last_opened_at = CURRENT_TIMESTAMP;"
stop_program

# Run 2: the project's card on the home page leads to its next task ("?task=" in the
# address), which opens the Tasks tab with that task's card in focus; from there the
# card's timer button starts the timer.
start_program
press_on link "Write the parser"
wait_for 60 "the task's card to take the focus" focused_is "list item" "*"
press_on "push button" "Start timer"
running() { [ "$(sql "SELECT count(*) FROM time_log WHERE ended_at IS NULL")" = 1 ]; }
wait_for 60 "the timer started from the window" running
started=$(sql "SELECT started_at FROM time_log WHERE ended_at IS NULL")
started_s=$(date -u -d "$started" +%s)
screenshot running
# Two heartbeats, at the start and 15 seconds later; the second one on disk.
second_beat() {
  local seen
  seen=$(last_seen)
  [ -n "$seen" ] && (($(date -u -d "$seen" +%s) >= started_s + 14))
}
wait_for 60 "the heartbeat 15 seconds after the start to reach the page's storage" second_beat
beat_on_disk=$(last_seen)
killed_at=$(date -u +%s)
crash_program
ended_at=$(date -u +%s)

seen=$(last_seen)
[ -n "$seen" ] || fail "the page left no heartbeat in its local storage"
seen_s=$(date -u -d "$seen" +%s)
((seen_s >= started_s + 14)) || fail "the last heartbeat ($seen) is not the one after 15 seconds (start $started)"
((seen_s <= ended_at)) || fail "the last heartbeat ($seen) is after the program and its web processes had ended ($(date -u -d "@$ended_at" +%FT%TZ))"
[ "$(sql "SELECT count(*) FROM time_log WHERE ended_at IS NULL")" = 1 ] || fail "the running entry did not survive the crash"

# Run 3: the recovery dialog opens by itself; its "Stop at last-seen" button is chosen.
start_program
wait_for 60 "the recovery dialog" page shows dialog "A timer was still running"
screenshot recovery
press_on "push button" "Stop at last-seen.*"
stopped() { [ "$(sql "SELECT count(*) FROM time_log WHERE ended_at IS NOT NULL")" = 1 ]; }
wait_for 60 "the entry to be stopped at the last heartbeat" stopped
row=$(sql "SELECT ended_at || '|' || minutes FROM time_log")
expected_minutes=$(((seen_s - started_s + 30) / 60))
((expected_minutes >= 1)) || expected_minutes=1
[ "$row" = "$seen|$expected_minutes" ] || fail "the entry was stopped as $row, not at the last heartbeat $seen with $expected_minutes minutes"
total=$(sql "SELECT actual_minutes FROM tasks")
[ "$total" = "$expected_minutes" ] || fail "the task counts $total minutes, not $expected_minutes"
screenshot stopped
stop_program
echo "timer crash: started $started, heartbeat $beat_on_disk on disk, killed at $(date -u -d "@$killed_at" +%FT%TZ)," \
  "last heartbeat $seen; stopped there with $expected_minutes minute(s)"
echo "timer crash: passed"
