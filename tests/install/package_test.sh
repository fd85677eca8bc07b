#!/usr/bin/env bash
# The Debian package on this machine: its control fields name the project's version and
# the libraries the program links; apt installs it; `dpkg -L` lists exactly the expected
# files under /usr; /usr/bin/tolvane from it answers one call through its browser host
# (loopback, a private home); removing the package takes every file away again.
# It installs into /usr, so it needs root (CI runs as root): anyone else, or a machine
# that has Tolvane installed already, gets a skip, exit status 77.
# Usage: package_test.sh PATH/TO/tolvane_VERSION_ARCH.deb
set -euo pipefail
deb=$(realpath "$1")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
skip() {
  echo "package test: skipped: $*"
  exit 77
}
[ "$(id -u)" -eq 0 ] || skip "installing the package needs root; run it as root (CI does) to test it"
if dpkg-query -W -f='${Status}' tolvane 2>/dev/null | grep -q 'install ok installed'; then
  skip "a tolvane package is installed on this machine already, and the test would replace and remove it"
fi

root=$(mktemp -d /tmp/tolvane-package-XXXXXX)
server=
installed=false
cleanup() {
  [ -n "$server" ] && kill -TERM "$server" 2>/dev/null && wait "$server" 2>/dev/null
  $installed && DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq tolvane >/dev/null 2>&1
  rm -rf "$root"
}
trap cleanup EXIT
fail() {
  echo "package test: $*" >&2
  exit 1
}

field() { dpkg-deb --field "$deb" "$1"; }
version=$(sed -n 's/^project(tolvane VERSION \([0-9.]*\).*/\1/p' "$here/../../CMakeLists.txt")
[ "$(field Package)" = tolvane ] || fail "the package is called $(field Package)"
[ "$(field Version)" = "$version" ] || fail "the package's version is $(field Version), not $version"
depends=$(field Depends)
for needed in git libgtk-3-0 libwebkit2gtk-4.1-0 libsqlite3-0 libsecret-1-0; do
  grep -Eq "(^|, )$needed( |,|$)" <<<"$depends" || fail "the package does not depend on $needed: $depends"
done
grep -q libglib2.0-bin <<<"$(field Recommends)" || fail "the package does not recommend libglib2.0-bin (gio)"

installed=true
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" >"$root/apt.log" 2>&1 ||
  fail "apt-get could not install the package: $(tail -n 20 "$root/apt.log")"

listed=$(dpkg -L tolvane | while read -r path; do [ -d "$path" ] || echo "$path"; done | LC_ALL=C sort)
expected=$(sed 's|^|/usr/|' "$here/../../data/installed_files.txt" | LC_ALL=C sort)
[ "$listed" = "$expected" ] ||
  fail "dpkg -L differs from the expected files:
$(diff <(echo "$expected") <(echo "$listed") | grep '^[<>]')"
[ "$(command -v tolvane)" = /usr/bin/tolvane ] || fail "tolvane is not on the PATH as /usr/bin/tolvane"

# One call through the browser host, as a user without a display would start it.
mkdir -p "$root/home" "$root/config" "$root/data" "$root/cache"
(
  cd "$root/home"
  exec env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS HOME="$root/home" \
    XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" XDG_CACHE_HOME="$root/cache" \
    /usr/bin/tolvane --serve --port 0 >"$root/out" 2>"$root/err"
) &
server=$!
for _ in $(seq 1 300); do
  grep -q '^http://127\.0\.0\.1:[0-9]*/#token=' "$root/out" 2>/dev/null && break
  kill -0 "$server" 2>/dev/null || fail "tolvane --serve ended: $(cat "$root/err")"
  sleep 0.1
done
address=$(grep -m 1 '^http://127\.0\.0\.1:[0-9]*/#token=' "$root/out") || fail "tolvane --serve printed no address"
origin=${address%%/#token=*}
token=${address#*#token=}
reply=$(curl -sS --max-time 20 -X POST -H "X-Tolvane-Token: $token" -H 'Content-Type: application/json' \
  --data '{"cmd":"get_privacy","args":{}}' "$origin/ipc") || fail "the call to $origin/ipc failed"
jq -e '.ok | type == "object"' <<<"$reply" >/dev/null || fail "get_privacy answered $reply"
[ -d "$root/config/dev.tolvane.app" ] || fail "the program made no folder in its private configuration home"
kill -TERM "$server"
status=0
wait "$server" || status=$?
server=
[ "$status" -eq 0 ] || fail "tolvane --serve did not end cleanly on SIGTERM (status $status): $(cat "$root/err")"

DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq tolvane >"$root/apt.log" 2>&1 ||
  fail "apt-get could not remove the package: $(tail -n 20 "$root/apt.log")"
installed=false
while read -r path; do
  [ ! -e "$path" ] || fail "$path is still there after the package was removed"
done <<<"$expected"
echo "package test: passed"
