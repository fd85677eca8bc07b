#!/usr/bin/env bash
# scripts/bench on a folder of made-up benchmarks: the table and JSON of what they print, a
# comparison with an earlier JSON file, and a smoke run that fails for each way a benchmark
# can be broken (it exits early, prints no BENCH line, prints one of the wrong shape, hangs)
# while the sound ones pass.
set -euo pipefail
script="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/bench"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail() {
  echo "bench: $*" >&2
  exit 1
}

# bench NAME BODY: a benchmark whose run script is BODY.
bench() {
  mkdir -p "$root/bench/$1"
  printf '#!/usr/bin/env bash\n%s\n' "$2" >"$root/bench/$1/run"
  chmod +x "$root/bench/$1/run"
}
bench fast 'echo "figures of fast"
echo "BENCH fast call ratio=0.40ms target=<2ms baseline=a new connection per call"
echo "BENCH fast cycle ratio=1.50 target=<=1.3 baseline=the same commands through xargs"
echo "BENCH fast burst ratio=812ms target=none baseline=none"'
# The smoke size reaches the run: the git benchmark's is FILES=500.
bench git 'echo "BENCH git snapshot ratio=1.10 target=<=1.20 baseline=raw calls with ${FILES:-60000} files"'
export TOLVANE_BENCH_DIR="$root/bench"

out=$("$script" --json "$root/new.json" fast git) || fail "sound benchmarks failed: $out"
# One row per line: bench, work, baseline, ratio, target, met (cells padded to their column).
for row in 'fast call a new connection per call 0.40ms <2ms yes' 'fast cycle the same commands through xargs 1.50x <=1.3 NO' \
  'fast burst none 812ms none -' 'git snapshot raw calls with 60000 files 1.10x <=1.20 yes'; do
  grep -q -- "$row" <<<"$(sed -E 's/ *\| */ /g; s/^ //; s/ $//' <<<"$out")" || fail "no row \"$row\" in
$out"
done
grep -qF 'figures of fast' <<<"$out" || fail "the benchmark's own output is not shown: $out"
node -e '
  const rows = require(process.argv[1]);
  const call = rows.find((r) => r.work === "call"), cycle = rows.find((r) => r.work === "cycle"), burst = rows.find((r) => r.work === "burst");
  const ok = rows.length === 4 && call.bench === "fast" && call.ratio === 0.4 && call.unit === "ms" && call.target === "<2ms" &&
    call.met === true && cycle.met === false && cycle.ratio === 1.5 && burst.met === null && burst.baseline === "none";
  process.exit(ok ? 0 : 1);' "$root/new.json" || fail "the JSON rows are wrong: $(cat "$root/new.json")"

# Compared with an earlier run: each row beside its old figure; a row that is gone says so.
cat >"$root/old.json" <<'JSON'
[{"bench": "fast", "work": "cycle", "baseline": "xargs", "ratio": 1.09, "unit": "x", "target": "<=1.3", "met": true},
 {"bench": "fast", "work": "gone", "baseline": "x", "ratio": 2, "unit": "x", "target": "<=3", "met": true}]
JSON
out=$("$script" --compare "$root/old.json" fast) || fail "the comparison failed: $out"
grep -qE '^\| fast +\| cycle +\|.*\| 1\.50x +\| <=1\.3 +\| NO +\| 1\.09x +\| yes +\|$' <<<"$out" || fail "the old figure is not beside the new: $out"
grep -qE '^\| fast +\| call +\|.*\| \(none\) +\|' <<<"$out" || fail "a row new since the old run is not marked: $out"
grep -qE '^\| fast +\| gone +\|.*\(not run\).*\| 2\.00x +\|' <<<"$out" || fail "a row the new run lacks is not listed: $out"

out=$("$script" --smoke fast git 2>&1) || fail "a smoke run of sound benchmarks failed: $out"
grep -qx 'bench smoke: 2 passed, 0 failed' <<<"$out" || fail "the smoke count is wrong: $out"
grep -qF 'raw calls with 500 files' <<<"$out" || fail "the smoke size did not reach the benchmark: $out"

# Each broken benchmark fails the smoke run, named with what went wrong; the others pass.
bench early 'echo "BENCH early x ratio=1 target=<=2 baseline=y"; exit 3'
bench silent 'echo "figures, but no BENCH line"'
bench misshapen 'echo "BENCH misshapen work ratio=fast target=<=2 baseline=y"'
bench units 'echo "BENCH units work ratio=3ms target=<=2 baseline=y"'
if out=$("$script" --smoke early fast silent misshapen units 2>&1); then fail "a smoke run with broken benchmarks passed: $out"; fi
for line in 'FAILED early: ended with status 3' 'FAILED silent: printed no BENCH line' \
  'FAILED misshapen: a line is not of the shared form: BENCH misshapen work ratio=fast target=<=2 baseline=y' \
  "FAILED units: work: the target '<=2' is in another unit than the figure" 'bench smoke: 1 passed, 4 failed'; do
  grep -qxF -- "$line" <<<"$out" || fail "no line \"$line\" in
$out"
done

# A benchmark that never ends is stopped, with all it started, and counts as failed.
bench hangs 'sleep 600 & echo $! > "'"$root"'/child"; wait'
if out=$(TOLVANE_BENCH_TIMEOUT=1 "$script" --smoke hangs 2>&1); then fail "a hanging benchmark passed: $out"; fi
grep -qxF 'FAILED hangs: did not complete within 1 s' <<<"$out" || fail "the hang is not reported: $out"
child=$(cat "$root/child")
for _ in $(seq 1 100); do kill -0 "$child" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$child" 2>/dev/null; then kill "$child"; fail "the hanging benchmark's child was left running"; fi

if out=$("$script" nosuch 2>&1); then fail "an unknown name was accepted"; fi
grep -qF 'scripts/bench: no benchmark named nosuch' <<<"$out" || fail "an unknown name is not reported: $out"
echo "bench: passed"
