#!/usr/bin/env bash
# `cmake --install` into a temporary prefix puts exactly the expected files there; the
# desktop entry and the AppStream file pass their validators, name the icon that is
# installed, the window class the program sets and the project's version; each PNG icon
# has the size its folder says; scripts/uninstall removes every file again.
# Usage: install_test.sh BUILD_FOLDER
set -euo pipefail
build=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
prefix=$(mktemp -d /tmp/tolvane-install-XXXXXX)
trap 'rm -rf "$prefix"' EXIT
fail() {
  echo "install test: $*" >&2
  exit 1
}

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

# scripts/uninstall takes every installed file away again.
"$here/../../scripts/uninstall" "$prefix"
left=$(cd "$prefix" && find . -not -type d -not -name mimeinfo.cache)
[ -z "$left" ] || fail "scripts/uninstall left $left"
echo "install test: passed"
