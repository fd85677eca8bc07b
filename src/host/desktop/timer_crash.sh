#!/usr/bin/env bash
# A task timer survives a crash of the whole program: in the window on a private X server
# a timer is started from the task list with the keyboard, the page keeps its heartbeat,
# the program is killed with SIGKILL, and at the next start the recovery dialog stops the
# entry at the last heartbeat, so the time up to the crash is kept.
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
start_program() {
  run=$((run + 1))
  TOLVANE_REPORT_READY=1 "$tolvane" 2>"$root/run$run.log" &
  app=$!
  pids+=($app)
  wait_for 60 "the page of run $run to call in" page_ready
  window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Tolvane$' | head -n 1)
  [ -n "$window" ] || fail "run $run showed no window"
  timeout 20 xdotool windowactivate --sync "$window" 2>/dev/null || timeout 20 xdotool windowfocus --sync "$window"
}
page_ready() {
  kill -0 "$app" 2>/dev/null || fail "run $run ended before its page was ready"
  grep -qx "tolvane: page ready" "$root/run$run.log"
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
keys() {
  for key in "$@"; do
    xdotool key --window "$window" --clearmodifiers "$key"
    sleep 0.4
  done
}
# The heartbeat the page left in the web view's local storage (an SQLite file whose
# values are UTF-16 text; an ISO time is ASCII, so every other byte is zero), read after
# the program has ended.
last_seen() {
  local file hex
  for file in "$XDG_DATA_HOME"/dev.tolvane.app/localstorage/*.localstorage; do
    [ -f "$file" ] || continue
    hex=$(sqlite3 "$file" "SELECT hex(value) FROM ItemTable WHERE key = 'tolvane:timer:lastSeen'")
    printf '%b' "$(printf '%s' "$hex" | sed -E 's/(..)00/\\x\1/g')"
  done
}
screenshot() {
  [ -n "$out" ] || return 0
  sleep 1
  import -window root "$out/timer-crash-$1.png" || true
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

# Run 2: Ctrl+1 opens the project and Ctrl+T its Tasks tab with the focus in the new-task
# field. From there Tab passes the nine filter chips, then the card's expand button, done
# box, title, priority, estimate, the due date's three fields and its status, and reaches
# the timer button (the 19th stop); Enter starts the timer.
start_program
keys ctrl+1
sleep 4
keys ctrl+t
sleep 1
for _ in $(seq 19); do keys Tab; done
keys Return
running() { [ "$(sql "SELECT count(*) FROM time_log WHERE ended_at IS NULL")" = 1 ]; }
wait_for 20 "the timer started from the window" running
started=$(sql "SELECT started_at FROM time_log WHERE ended_at IS NULL")
screenshot running
# Two heartbeats: at the start and 15 seconds later.
sleep 20
killed_at=$(date -u +%s)
crash_program

seen=$(last_seen)
[ -n "$seen" ] || fail "the page left no heartbeat in its local storage"
seen_s=$(date -u -d "$seen" +%s)
started_s=$(date -u -d "$started" +%s)
((seen_s >= started_s + 14)) || fail "the last heartbeat ($seen) is not the one after 15 seconds (start $started)"
((seen_s <= killed_at && killed_at - seen_s <= 16)) || fail "the last heartbeat ($seen) is not within 15 seconds of the crash"
[ "$(sql "SELECT count(*) FROM time_log WHERE ended_at IS NULL")" = 1 ] || fail "the running entry did not survive the crash"

# Run 3: the recovery dialog opens by itself; Tab, Tab, Enter chooses "Stop at last-seen".
start_program
sleep 5
screenshot recovery
keys Tab Tab Return
stopped() { [ "$(sql "SELECT count(*) FROM time_log WHERE ended_at IS NOT NULL")" = 1 ]; }
wait_for 20 "the entry to be stopped at the last heartbeat" stopped
row=$(sql "SELECT ended_at || '|' || minutes FROM time_log")
expected_minutes=$(((seen_s - started_s + 30) / 60))
((expected_minutes >= 1)) || expected_minutes=1
[ "$row" = "$seen|$expected_minutes" ] || fail "the entry was stopped as $row, not at the last heartbeat $seen with $expected_minutes minutes"
total=$(sql "SELECT actual_minutes FROM tasks")
[ "$total" = "$expected_minutes" ] || fail "the task counts $total minutes, not $expected_minutes"
screenshot stopped
stop_program
echo "timer crash: started $started, last heartbeat $seen, killed at $(date -u -d "@$killed_at" +%FT%TZ); stopped at the heartbeat with $expected_minutes minute(s)"
echo "timer crash: passed"
