#!/usr/bin/env bash
# The home page's project cards as the window draws them: three projects added one after
# another as fast as the keyboard allows (Ctrl+N, the folder's path, Enter), twice over, and
# every card in view is painted, its name and lines drawn, not left an empty box.
# Usage: project_cards.sh PATH/TO/tolvane
set -euo pipefail
tolvane=$1

session_name="project cards"
session_folder="tolvane-cards"
session_logs() {
  [ -f "$root/tolvane.log" ] && sed 's/^/  tolvane: /' "$root/tolvane.log"
}
source "$(dirname "${BASH_SOURCE[0]}")/desktop_session.sh"

config="$XDG_CONFIG_HOME/dev.tolvane.app"
mkdir -p "$config"
printf '%s' '{"assistant_history":false,"ai_requests":false,"welcome_seen":true}' >"$config/privacy.json"

# The program joins the accessibility bus, so that the page's state can be read.
start_tolvane "$root/tolvane.log" "the page" -u NO_AT_BRIDGE "$tolvane"
timeout 20 xdotool windowactivate --sync "$window" 2>/dev/null || timeout 20 xdotool windowfocus --sync "$window"

# Polls `condition` for at most `seconds`; false once they are over.
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}
page_state="$(dirname "${BASH_SOURCE[0]}")/testing/page_state.py"
page() { "$page_state" "$app" "$@"; }
focused_is() { [[ "$(page focused)" == $1:\ $2 ]]; }
no_dialog() { ! page shows dialog 'Add project'; }
wait_for 60 "the home page" page shows "push button" "Add Project"

added=0
add_project() {
  local folder="$root/home/code/project-$added"
  mkdir -p "$folder/src"
  printf '# Project %s\n' "$added" >"$folder/README.md"
  added=$((added + 1))
  # Ctrl+N works where the focus is not in a field: on the page, or on the card of the
  # project added just before, where adding one puts it.
  if ((added > 1)); then wait_for 20 "the focus on the new card" focused_is link "project-$((added - 2))"; fi
  local opened=false
  for _ in 1 2 3 4 5; do
    xdotool key --window "$window" --clearmodifiers ctrl+n
    if wait_until 4 focused_is entry "Folder*"; then opened=true; break; fi
  done
  $opened || fail "Ctrl+N did not open Add project"
  xdotool type --window "$window" --delay 0 "$folder"
  xdotool key --window "$window" --clearmodifiers Return
}

# Each card in view has its text drawn: dozens of colours where text is smoothed, where an
# unpainted card is one flat colour with its border.
card_drawn() {
  local x=$1 y=$2 w=$3 h=$4 colours
  import -window root "$root/shot.png" 2>/dev/null || return 1
  colours=$(convert "$root/shot.png" -crop "$((w - w / 4))x$((h - h / 4))+$((x + w / 8))+$((y + h / 8))" -format %k info: 2>/dev/null || echo 0)
  ((colours > 12))
}
# The newest card comes first; a card out of view is not shown to the accessibility bus.
cards_shown() { page shows link "project-$(($1 - 1))"; }

for round in 1 2; do
  for _ in 1 2 3; do add_project; done
  wait_for 20 "the dialog to close" no_dialog
  wait_for 30 "the $added cards" cards_shown "$added"
  while read -r x y w h; do
    # Only what the window shows whole: a card below the fold is not on screen to paint.
    ((y >= 0 && y + h <= 1000 && x >= 0 && x + w <= 1600)) || continue
    wait_for 10 "the card at $x,$y to be drawn after $added adds" card_drawn "$x" "$y" "$w" "$h"
  done < <(page boxes article '.* project')
done
echo "project cards: $added cards added, each drawn"

kill -TERM "$app"
wait "$app" || fail "tolvane did not end cleanly on SIGTERM"
echo "project cards: passed"
