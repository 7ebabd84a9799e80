#!/usr/bin/env bash
# Runs each libFuzzer program of fuzz/ for a bounded time, starting from its kept corpus:
#   scripts/fuzz.sh [seconds-per-target] [build-dir]      (default 60 s, build-fuzz/)
# FUZZ_SECONDS sets the time too; FUZZ_TARGETS="ini reply" runs only those.
# Prints one line per target for the README's Reliability table:
#   reliability: fuzzing <target> | <N> runs | no finding      (or the finding's file)
# New inputs found stay in <build-dir>/fuzz-work/<target>; a finding lands in
# <build-dir>/fuzz-findings/. Fails when a target finds something or cannot run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-${FUZZ_SECONDS:-60}}
dir=${2:-$root/build-fuzz}
targets=${FUZZ_TARGETS:-ini numfmt reply flowview}

scripts/install-deps.sh
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DVQ_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j"$(nproc)" --target $(printf 'fuzz_%s ' $targets)

export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8
status=0
for target in $targets; do
  work="$dir/fuzz-work/$target"
  findings="$dir/fuzz-findings/$target-"
  mkdir -p "$work" "$(dirname "$findings")"
  log="$dir/fuzz-work/$target.log"
  # The first folder takes the new inputs; the kept corpus is only read.
  if "$dir/bin/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$findings" -timeout=25 -rss_limit_mb=2048 \
      "$work" "$root/fuzz/corpus/$target" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    echo "reliability: fuzzing $target | ${runs:-0} runs | no finding"
  else
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    finding=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -1)
    echo "reliability: fuzzing $target | ${runs:-0} runs | finding: ${finding:-see $log}"
    grep -m5 -E "ERROR|runtime error|SUMMARY" "$log" >&2 || true
    status=1
  fi
done
exit $status
