#!/usr/bin/env bash
# The simulated meter's clock can be set at its start, so that a night read against it has a
# meter whose clock is the PC's (or any other): the reader stores the time the meter gave, and a
# time the meter's date code cannot hold, or no date at all, is refused.
#   sim_clock_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build=$2
work=$(mktemp -d)
sim_pid=
trap '[ -n "$sim_pid" ] && kill $sim_pid 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export LC_ALL=C.UTF-8

for bad in 2024-02-30T00:00:00 2043-01-01T00:00:00 1999-12-31T23:59:59 2024-05-17T24:00:00 \
  2024-05-17 2024-05-17T12:30:45x tomorrow ''; do
  status=0
  "$build/bin/vq530sim" --prefix "$work" --clock "$bad" >"$work/bad.log" 2>&1 || status=$?
  [ "$status" = 2 ] || fail "--clock '$bad' gave exit $status, not 2: $(cat "$work/bad.log")"
  grep -q "bad --clock" "$work/bad.log" || fail "--clock '$bad': $(cat "$work/bad.log")"
done

. "$source_dir/scripts/own_folders.sh"
use_own_folders "$work/pc"
mkdir -p "$work/pc/drive_c/vq530_4/arc"
store="$work/pc/data/vq530/readings.sqlite"

# The clock the reader stored for the meter when the simulator was started with --clock $1.
meter_clock() {
  "$build/bin/vq530sim" --prefix "$work/pc" --com 3 --clock "$1" >"$work/sim.log" 2>&1 &
  sim_pid=$!
  for _ in $(seq 50); do grep -q linked "$work/sim.log" && break; sleep 0.1; done
  grep -q linked "$work/sim.log" || fail "the simulated meter did not start: $(cat "$work/sim.log")"
  "$build/bin/vq530read" --port 3 --read clock 2>"$work/read.log" ||
    fail "vq530read failed: $(cat "$work/read.log")"
  kill "$sim_pid"
  wait "$sim_pid" 2>/dev/null || true
  sim_pid=
  sqlite3 "$store" "SELECT meter_time, pc_time FROM clock_readings ORDER BY read_id DESC LIMIT 1"
}

read -r stored < <(meter_clock 2031-02-03T04:05:06 | cut -d'|' -f1)
[ "$stored" = 2031-02-03T04:05:06 ] || fail "the meter's clock was stored as '$stored'"

IFS='|' read -r meter pc < <(meter_clock now)
drift=$(( $(date -d "$pc" +%s) - $(date -d "$meter" +%s) ))
[ "$drift" -ge 0 ] && [ "$drift" -le 60 ] ||
  fail "with --clock now the meter's clock $meter is $drift s from the PC's $pc"
echo "ok: --clock sets the meter's clock, and refuses what it cannot hold"
