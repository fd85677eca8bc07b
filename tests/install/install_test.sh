#!/usr/bin/env bash
# `cmake --install` into a temporary prefix puts exactly the expected files there; the
# desktop entry and the AppStream file pass their validators, name the icon that is
# installed, the window class the program sets and the project's version; each PNG icon
# has the size its folder says; the installed program's window takes its icon from the
# installed icon theme; scripts/uninstall removes every file again.
# Usage: install_test.sh BUILD_FOLDER
set -euo pipefail
build=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

session_name="install test"
session_folder="tolvane-install"
session_logs() {
  [ -f "$root/tolvane.log" ] && sed 's/^/  tolvane: /' "$root/tolvane.log"
}
# shellcheck source=../../src/host/desktop/desktop_session.sh
source "$here/../../src/host/desktop/desktop_session.sh"
prefix=$root/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
installed=$(cd "$prefix" && find . -not -type d | sed 's|^\./||' | LC_ALL=C sort)
expected=$(LC_ALL=C sort "$here/../../data/installed_files.txt")
[ "$installed" = "$expected" ] ||
  fail "the install differs from the expected files:
$(diff <(echo "$expected") <(echo "$installed") | grep '^[<>]')"
[ -x "$prefix/bin/tolvane" ] || fail "bin/tolvane is not executable"

entry=$prefix/share/applications/dev.tolvane.app.desktop
metainfo=$prefix/share/metainfo/dev.tolvane.app.metainfo.xml
desktop-file-validate "$entry" || fail "desktop-file-validate refused the desktop entry"
appstreamcli validate --no-net "$metainfo" >/dev/null || {
  appstreamcli validate --no-net "$metainfo" >&2 || true
  fail "appstreamcli refused the AppStream file"
}

key() { sed -n "s/^$1=//p" "$entry"; }
[ "$(key Exec)" = tolvane ] || fail "the entry does not run tolvane: $(key Exec)"
[ "$(key Icon)" = dev.tolvane.app ] || fail "the entry's icon is $(key Icon)"
[ "$(key StartupWMClass)" = dev.tolvane.app ] || fail "the entry's window class is $(key StartupWMClass)"

version=$(sed -n 's/^project(tolvane VERSION \([0-9.]*\).*/\1/p' "$here/../../CMakeLists.txt")
grep -q "<release version=\"$version\" date=\"[0-9-]*\"/>" "$metainfo" ||
  fail "the AppStream file has no release $version"
grep -q '<launchable type="desktop-id">dev.tolvane.app.desktop</launchable>' "$metainfo" ||
  fail "the AppStream file does not name the desktop entry as its launchable"

for size in 32 128 256; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/dev.tolvane.app.png
  got=$(identify -format '%wx%h %m' "$png")
  [ "$got" = "${size}x${size} PNG" ] || fail "the ${size}x${size} icon is $got"
done

# The installed program in its window, with the prefix's share folder searched first as
# the desktop's would be: besides the PNGs' sizes its icon list holds one at 48 pixels,
# which GTK renders from the scalable icon that only the installed theme has (the copies
# built into the program are the three PNGs).
start_tolvane "$root/tolvane.log" "the installed program's page" \
  XDG_DATA_DIRS="$prefix/share:/usr/local/share:/usr/share" "$prefix/bin/tolvane"
icons=$(xprop -len 4000000 -id "$window" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | sort -u | tr '\n' ' ')
for size in 32 48 128 256; do
  grep -q "Icon ($size x $size)" <<<"$icons" || fail "the installed window has no ${size}x$size icon (it has: ${icons:-none})"
done
kill -TERM "$app"
wait "$app" || fail "the installed tolvane did not end cleanly on SIGTERM"

# scripts/uninstall takes every installed file away again, given the prefix as a path
# relative to the folder it is run from.
(cd "$root" && "$here/../../scripts/uninstall" "$(basename "$prefix")")
left=$(cd "$prefix" && find . -not -type d -not -name mimeinfo.cache)
[ -z "$left" ] || fail "scripts/uninstall left $left"
echo "install test: passed"
