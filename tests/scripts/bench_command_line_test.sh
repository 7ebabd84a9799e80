#!/usr/bin/env bash
# The benchmarks run for minutes against a simulated meter. A word they do not know ends them
# with their usage before anything runs, --help answers at once, and a benchmark killed in the
# middle of a run, or one that ends, takes its simulated meters with it.
#   bench_command_line_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
bench_pid=
trap '[ -n "$bench_pid" ] && kill -KILL $bench_pid 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work"
export QT_QPA_PLATFORM=offscreen

# program | words | exit status | what its output must hold
cases=(
  "exchange_bench|--help|0|Usage: exchange_bench"
  "exchange_bench|12x|2|not understood: 12x"
  "exchange_bench|0|2|not understood: 0"
  "exchange_bench|5 6|2|not understood: 6"
  "hourly_report_bench|--help|0|Usage: hourly_report_bench"
  "hourly_report_bench|--rounds 0|2|not understood: 0"
  "hourly_report_bench|-9600|2|not understood: -9600"
  "flowview_parse_bench|--help|0|Usage: flowview_parse_bench"
  "flowview_parse_bench|--csv|2|not understood: --csv"
  "store_window_bench|--help|0|Usage:"
)
for case in "${cases[@]}"; do
  IFS='|' read -r program words status expected <<<"$case"
  # shellcheck disable=SC2086 # the words are split as a shell splits a command line
  set +e
  timeout 20 "$build/bin/$program" $words >"$work/out" 2>&1
  got=$?
  set -e
  [ "$got" -eq "$status" ] || fail "$program $words: exit $got, not $status: $(cat "$work/out")"
  grep -qF -- "$expected" "$work/out" || fail "$program $words: no \"$expected\" in: $(cat "$work/out")"
done

# The warm night benchmark runs its simulated meters under faketime, one per night: a finished
# run leaves none of them behind, and each night reads its own meters.
command -v faketime >/dev/null || fail "the warm night benchmark needs faketime (scripts/install-deps.sh)"
mkdir "$work/nights"
# faketime preloads its library ahead of a sanitizer build's runtime, which the sanitizer refuses
# unless told that the order is as meant.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
TMPDIR="$work/nights" "$(dirname "$0")/../../bench/warm_night_bench.sh" "$build" 1 1 0 50 \
  >"$work/nights.log" 2>&1 || fail "warm_night_bench.sh failed: $(cat "$work/nights.log")"
[ "$(grep -c '^1 of 1 read' "$work/nights.log")" = 3 ] ||
  fail "not every night read its meter: $(cat "$work/nights.log")"
left=()
for dir in /proc/[0-9]*; do
  grep -qaF -- "$work/nights/" "$dir/cmdline" 2>/dev/null && left+=("${dir#/proc/}")
done
if [ "${#left[@]}" -gt 0 ]; then
  kill "${left[@]}" 2>/dev/null || true
  fail "the simulated meters ${left[*]} outlived the warm night benchmark"
fi

# Killed outright, the report benchmark runs no destructor; its meters must still end. Its
# temporary folders stay behind, in this test's own.
TMPDIR="$work" "$build/bin/hourly_report_bench" --rounds 1 9600 >"$work/bench.log" 2>&1 &
bench_pid=$!
# The simulated meters among PID's children, read from /proc (procps may be missing).
meters_of() {
  local dir stat
  for dir in /proc/[0-9]*; do
    read -r stat <"$dir/stat" 2>/dev/null || continue
    stat=${stat##*) } # the fields after the program's name: state, parent, ...
    [ "$(cut -d' ' -f2 <<<"$stat")" = "$1" ] || continue
    [ "$(cat "$dir/comm" 2>/dev/null)" = vq530sim ] && echo "${dir#/proc/}"
  done
  return 0
}
sims=()
for _ in $(seq 100); do
  mapfile -t sims < <(meters_of "$bench_pid")
  [ "${#sims[@]}" -ge 2 ] && break # the start-up line's meter and the measured one
  sleep 0.05
done
[ "${#sims[@]}" -ge 2 ] || fail "the benchmark started no simulated meters: $(cat "$work/bench.log")"
kill -KILL "$bench_pid"
wait "$bench_pid" 2>/dev/null || true
bench_pid=
for _ in $(seq 60); do
  alive=()
  for sim in "${sims[@]}"; do kill -0 "$sim" 2>/dev/null && alive+=("$sim"); done
  [ "${#alive[@]}" -eq 0 ] && exit 0
  sleep 0.05
done
kill "${alive[@]}" 2>/dev/null || true
fail "the simulated meters ${alive[*]} outlived the benchmark that started them"
