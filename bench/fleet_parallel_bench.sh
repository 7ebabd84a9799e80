#!/usr/bin/env bash
# A fleet night over 1, 2 and 4 simulated modems at once: NODES meters behind the modems, each
# exchange carrying a GSM-like round trip, read by the real vq530read process (under
# /usr/bin/time -v) with a short plan (the clock and one monthly record). Prints per modem
# count the wall time, nodes per modem-hour and the parallel efficiency (the speed-up over one
# modem divided by the number of modems), and per node its time against its floor: the connect
# delay, its requests at the line's floor plus the round trip, the escape's guard times and the
# modem commands' bytes.
# Usage: bench/fleet_parallel_bench.sh [BUILD_DIR] [NODES] [ROUND_TRIP_MS] [CONNECT_MS] [MODEMS...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
nodes=${2:-24}
rtt_ms=${3:-300}
connect_ms=${4:-2000}
shift $(($# < 4 ? $# : 4))
modem_counts=("$@")
[ ${#modem_counts[@]} -gt 0 ] || modem_counts=(1 2 4)
baud=9600
guard_ms=1000

work=$(mktemp -d)
sim_pid=
trap '[ -n "$sim_pid" ] && kill $sim_pid 2>/dev/null; rm -rf "$work"' EXIT
. "$root/scripts/own_folders.sh"
use_own_folders "$work"
export LC_ALL=C.UTF-8
{
  echo "name,phone,address,group"
  for n in $(seq "$nodes"); do printf 'N%d,+7900%07d,,\n' "$n" "$n"; done
} > "$work/nodes.csv"

declare -A wall_of
for modems in "${modem_counts[@]}"; do
  rm -rf "$work/drive_c" "$work/dosdevices"
  mkdir -p "$work/drive_c/vq530_4/arc"
  "$build/bin/vq530sim" --prefix "$work" --com 5 --modem --modems "$modems" --fleet "$nodes" \
    --baud $baud --connect-ms "$connect_ms" --round-trip-ms "$rtt_ms" > "$work/sim.log" 2>&1 &
  sim_pid=$!
  for _ in $(seq 50); do [ "$(grep -c linked "$work/sim.log")" -ge "$modems" ] && break; sleep 0.1; done
  ports=$(seq -s, 5 $((5 + modems - 1)))
  /usr/bin/time -v -o "$work/time.txt" "$build/bin/vq530read" --port "$ports" \
    --node-list "$work/nodes.csv" --read clock,monthly --monthly-month 2024-04 --speed $baud \
    --escape-guard $guard_ms --no-store 2> "$work/run.log" || true
  kill $sim_pid; wait $sim_pid 2>/dev/null || true; sim_pid=
  tail -1 "$work/run.log"
  wall=$(awk '/Elapsed \(wall clock\)/ { split($NF, t, ":"); print (length(t) == 3 ? t[1] * 3600 + t[2] * 60 + t[3] : t[1] * 60 + t[2]) }' "$work/time.txt")
  wall_of[$modems]=$wall
  awk -v nodes="$nodes" -v modems="$modems" -v wall="$wall" -v one="${wall_of[1]:-}" \
      -v connect="$connect_ms" -v rtt="$rtt_ms" -v baud="$baud" -v guard="$guard_ms" '
    FNR == NR {
      if ($0 ~ / requests, /) {
        n = $0; sub(/ requests, .*/, "", n); sub(/.* /, "", n)
        slow = ($0 ~ /: (connection start|parameters): /)
        requests_ms += n * ((slow ? 70 : 30) + 22 * 10 * 1000 / baud + rtt)
      }
      next
    }
    /User time/ { user = $NF } /System time/ { sys = $NF } /Maximum resident/ { rss = $NF }
    END {
      modem_bytes = 16 + 3 + 4 + 16
      floor = connect + requests_ms / nodes + 2 * guard + modem_bytes * 10 * 1000 / baud
      per_modem_node = wall * 1000 * modems / nodes
      printf "%d modem(s): %d nodes in %.1f s wall, %.0f nodes per modem-hour", modems, nodes, wall, nodes * 3600 / (wall * modems)
      if (one != "") printf ", parallel efficiency %.3f (goal >= 0.9 on 4)", (one / wall) / modems
      printf "\n  per node on its modem: %.0f ms, floor %.0f ms, ratio %.3f (goal <= 1.05)\n", per_modem_node, floor, per_modem_node / floor
      printf "  vq530read process: CPU %.2f s user + %.2f s system, max RSS %d KiB\n", user, sys, rss
    }' "$work/run.log" "$work/time.txt"
done

# A meter that goes silent after the connection start, alone on one modem: its cost against its
# budget (the hang-up after it, two guard times and the modem's answers, comes on top).
budget_s=10
rm -rf "$work/drive_c" "$work/dosdevices"
mkdir -p "$work/drive_c/vq530_4/arc"
"$build/bin/vq530sim" --prefix "$work" --com 5 --modem --fleet 1 --silent-meter 1:6 \
  --baud $baud --connect-ms "$connect_ms" --round-trip-ms "$rtt_ms" > "$work/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 50); do grep -q linked "$work/sim.log" && break; sleep 0.1; done
head -2 "$work/nodes.csv" > "$work/silent.csv"
/usr/bin/time -v -o "$work/time.txt" "$build/bin/vq530read" --port 5 --node-list "$work/silent.csv" \
  --read clock,monthly --monthly-month 2024-04 --speed $baud --escape-guard $guard_ms \
  --node-budget $budget_s --retries 0 --no-store 2> "$work/run.log" || true
grep -h "FAILED" "$work/run.log" | head -1
awk -v budget="$budget_s" -v guard="$guard_ms" '/Elapsed \(wall clock\)/ {
    split($NF, t, ":"); wall = (length(t) == 3 ? t[1] * 3600 + t[2] * 60 + t[3] : t[1] * 60 + t[2])
    printf "silent node: %.1f s in all, budget %d s + hang-up floor %.1f s (goal: at most its budget before the hang-up)\n", wall, budget, 2 * guard / 1000
  }' "$work/time.txt"
