#!/usr/bin/env bash
# A fleet's nightly set on two following nights and a second run of the second one, with a
# readings store: NODES meters behind MODEMS simulated modems, each exchange carrying a GSM-like
# round trip, read by the real vq530read process (under /usr/bin/time -v) with the PC's date set
# by faketime. The first night finds the store empty and reads the whole set; the next ones
# read only what the store lacks. Prints per night the requests (from the log), the wall time
# and the process's CPU and RSS, and the warm night's share of the cold night's requests.
# Needs faketime (scripts/install-deps.sh installs it).
# Usage: bench/warm_night_bench.sh [BUILD_DIR] [NODES] [MODEMS] [ROUND_TRIP_MS] [CONNECT_MS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
nodes=${2:-4}
modems=${3:-4}
rtt_ms=${4:-300}
connect_ms=${5:-2000}
baud=9600
command -v faketime > /dev/null || { echo "needs faketime: scripts/install-deps.sh" >&2; exit 1; }

work=$(mktemp -d)
sim_pid=
# faketime runs the simulator as its child, which outlives a faketime that is killed: the
# simulator is started in a process group of its own, and the whole group is ended.
stop_meters() {
  [ -n "$sim_pid" ] || return 0
  kill -- "-$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  sim_pid=
}
trap 'stop_meters; rm -rf "$work"' EXIT
. "$root/scripts/own_folders.sh"
use_own_folders "$work"
export LC_ALL=C.UTF-8
{
  echo "name,phone,address,group"
  for n in $(seq "$nodes"); do printf 'N%d,+7900%07d,,\n' "$n" "$n"; done
} > "$work/nodes.csv"
mkdir -p "$work/drive_c/vq530_4/arc"
ports=$(seq -s, 5 $((5 + modems - 1)))

# The meters of each night, their clocks set to the night's PC time, as meters kept in step
# with the PC: a meter whose clock is behind would have its last hours asked for again.
start_meters() { # faked start of the night
  stop_meters
  # The last night's log says "linked" too: this night waits for its own meters.
  rm -f "$work/sim.log"
  DONT_FAKE_MONOTONIC=1 setsid faketime -f "@$1" "$build/bin/vq530sim" --prefix "$work" --com 5 \
    --modem --modems "$modems" --fleet "$nodes" --clock now --baud $baud \
    --connect-ms "$connect_ms" --round-trip-ms "$rtt_ms" > "$work/sim.log" 2>&1 &
  sim_pid=$!
  for _ in $(seq 50); do
    linked=$(grep -c linked "$work/sim.log" 2>/dev/null || true)
    [ "${linked:-0}" -ge "$modems" ] && break
    sleep 0.1
  done
}

cold=
night() { # name, faked start of the run
  start_meters "$2"
  # Only the wall clock is faked: the waits on the line keep the real monotonic clock.
  DONT_FAKE_MONOTONIC=1 faketime -f "@$2" /usr/bin/time -v -o "$work/time.txt" \
    "$build/bin/vq530read" --port "$ports" --node-list "$work/nodes.csv" --speed $baud \
    --store "$work/readings.sqlite" 2> "$work/run.log" || true
  tail -1 "$work/run.log"
  awk -v name="$1" -v cold="$cold" '
    FNR == NR {
      if ($0 ~ / requests, /) { n = $0; sub(/ requests, .*/, "", n); sub(/.* /, "", n); requests += n }
      next
    }
    /Elapsed \(wall clock\)/ { split($NF, t, ":"); wall = (length(t) == 3 ? t[1] * 3600 + t[2] * 60 + t[3] : t[1] * 60 + t[2]) }
    /User time/ { user = $NF } /System time/ { sys = $NF } /Maximum resident/ { rss = $NF }
    END {
      printf "%s: %d requests, %.1f s wall", name, requests, wall
      if (cold != "") printf ", %.1f %% of the cold night'"'"'s requests (goal <= 40 %%)", 100 * requests / cold
      printf "\n  vq530read process: CPU %.2f s user + %.2f s system, max RSS %d KiB\n", user, sys, rss
      print requests > "/dev/stderr"
    }' "$work/run.log" "$work/time.txt" 2> "$work/requests.txt"
}
night "cold night 2024-05-17" "2024-05-17 01:00:00"
cold=$(cat "$work/requests.txt")
night "warm night 2024-05-18" "2024-05-18 01:00:00"
night "second run 2024-05-18" "2024-05-18 03:00:00"
