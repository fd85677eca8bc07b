#!/usr/bin/env bash
# scripts/slowest-tests on a results folder as scripts/test leaves it: CTest's log with
# each way a test can end, Vitest's JSON report with nested describe blocks, and the
# sanitizer build's logs, listed apart. A folder with none of them says so.
set -euo pipefail
script="$(dirname "${BASH_SOURCE[0]}")/../../scripts/slowest-tests"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail() {
  echo "slowest tests: $*" >&2
  exit 1
}

mkdir "$root/empty" "$root/results"
[ "$("$script" "$root/empty")" = "No test times were found in $root/empty." ] || fail "an empty folder is not reported"

cat >"$root/results/ctest.log" <<'LOG'
Test project /build
      Start  1: data_test.Store.OpensAFile
  1/5 Test  #1: data_test.Store.OpensAFile ...............   Passed    0.12 sec
  2/5 Test  #2: desktop_timer_crash ......................   Passed   41.50 sec
  3/5 Test  #3: program_test.Bridge.SigtermStopsALongQueryAndTheLockOutlivesTheProcess ***Failed    3.25 sec
  4/5 Test  #4: platform_test.Walk.Deep ..................***Timeout 120.01 sec
  5/5 Test  #5: git_test.Status.Crash ....................***Exception: SegFault  0.50 sec
80% tests passed, 1 tests failed out of 5
Total Test time (real) =  41.60 sec
LOG
cat >"$root/results/e2e.json" <<JSON
{"numPassedTests": 2, "testResults": [{"name": "$(cd "$(dirname "$script")/.." && pwd)/ui/tests/e2e/tasks.test.ts", "assertionResults": [
  {"ancestorTitles": ["recovering a timer", "after a crash"], "title": "stops at the heartbeat", "status": "passed", "duration": 5250.4},
  {"ancestorTitles": [], "title": "opens", "status": "failed", "duration": 900},
  {"ancestorTitles": [], "title": "skipped", "status": "skipped"}
]}]}
JSON
cat >"$root/results/ctest-asan.log" <<'LOG'
  1/1 Test  #1: data_test.Store.OpensAFile ...............   Passed    2.00 sec
LOG
expected="Slowest tests:
  120.0 s  ctest  platform_test.Walk.Deep (Timeout)
   41.5 s  ctest  desktop_timer_crash
    5.3 s  e2e    ui/tests/e2e/tasks.test.ts > recovering a timer > after a crash > stops at the heartbeat
Slowest tests under the sanitizers:
    2.0 s  ctest  data_test.Store.OpensAFile"
actual=$("$script" "$root/results" 3)
[ "$actual" = "$expected" ] || fail "listed
$actual
instead of
$expected"

# Every entry, with how the ones that did not pass ended.
all=$("$script" "$root/results" 20)
grep -qx '    3.3 s  ctest  program_test.Bridge.SigtermStopsALongQueryAndTheLockOutlivesTheProcess (Failed)' <<<"$all" ||
  fail "a failed test is not marked: $all"
grep -qx '    0.5 s  ctest  git_test.Status.Crash (Exception: SegFault)' <<<"$all" || fail "a crashed test is not marked: $all"
grep -qx '    0.9 s  e2e    ui/tests/e2e/tasks.test.ts > opens (Failed)' <<<"$all" || fail "a failed e2e test is not marked: $all"
[ "$(grep -c ' s  ' <<<"$all")" = 8 ] || fail "not every timed entry is listed once: $all"
echo "slowest tests: passed"
