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

# Reads the simulated meter, started with --clock $1, with vq530read and the rest of the words.
read_meter() {
  "$build/bin/vq530sim" --prefix "$work/pc" --com 3 --clock "$1" >"$work/sim.log" 2>&1 &
  sim_pid=$!
  shift
  for _ in $(seq 50); do grep -q linked "$work/sim.log" && break; sleep 0.1; done
  grep -q linked "$work/sim.log" || fail "the simulated meter did not start: $(cat "$work/sim.log")"
  "$build/bin/vq530read" --port 3 "$@" 2>"$work/read.log" ||
    fail "vq530read $* failed: $(cat "$work/read.log")"
  kill "$sim_pid"
  wait "$sim_pid" 2>/dev/null || true
  sim_pid=
}

# The clock the reader stored for the meter when the simulator was started with --clock $1.
meter_clock() {
  read_meter "$1" --read clock
  sqlite3 "$store" "SELECT meter_time, pc_time FROM clock_readings ORDER BY read_id DESC LIMIT 1"
}

read -r stored < <(meter_clock 2031-02-03T04:05:06 | cut -d'|' -f1)
[ "$stored" = 2031-02-03T04:05:06 ] || fail "the meter's clock was stored as '$stored'"

IFS='|' read -r meter pc < <(meter_clock now)
drift=$(( $(date -d "$pc" +%s) - $(date -d "$meter" +%s) ))
[ "$drift" -ge 0 ] && [ "$drift" -le 60 ] ||
  fail "with --clock now the meter's clock $meter is $drift s from the PC's $pc"
# An hourly report asked for alone still reads the clock for the store: the hours the meter has
# not ended yet (12:00 on, by its clock at 12:30) are not kept as final.
read_meter 2024-05-17T12:30:45 --read hourly --hourly-day 2024-05-17
flagged=$(sqlite3 "$store" "SELECT group_concat(DISTINCT substr(period_start, 12, 2)) FROM
  (SELECT period_start FROM readings WHERE kind = 'hour' AND flags LIKE '%after-meter-clock%'
   ORDER BY period_start)")
[ "$flagged" = 12,13,14,15,16,17,18,19,20,21,22,23 ] ||
  fail "the hours flagged as not ended by the meter's clock are '$flagged': $(cat "$work/read.log")"
echo "ok: --clock sets the meter's clock, and refuses what it cannot hold"
