#!/usr/bin/env bash
# A batch of nodes through the simulated modem, each connecting after a set delay, read by the
# real vq530read process (under /usr/bin/time -v): time per node against its floor, that is
# the connect delay, the node's requests at the line's floor (drain time-out plus 22 bytes at
# 10 bits each), the escape's two guard times and the modem commands' bytes. Printed next to
# what the window's fixed timers take for the same node (35 s to the connection start, 5 s from
# the escape to the hang-up).
# Usage: bench/vq530read_bench.sh [BUILD_DIR] [NODES] [CONNECT_MS] [READ]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
nodes=${2:-3}
connect_ms=${3:-8000}
read=${4:-clock,monthly}
baud=9600
guard_ms=1000 # the reader keeps each silence 50 ms longer, as a margin; the floor does not

work=$(mktemp -d)
sim_pid=
trap '[ -n "$sim_pid" ] && kill $sim_pid 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/drive_c/vq530_4/arc"
{
  printf '[baza]\r\nkol_uzlov=%d\r\n' "$nodes"
  for n in $(seq "$nodes"); do printf 'tel_%d=ATD+7900000000%d\r\nname_u%d=N%d\r\n' "$n" "$n" "$n" "$n"; done
} > "$work/drive_c/vq530_4/gsm_csd.ini"

"$build/bin/vq530sim" --prefix "$work" --com 5 --modem --baud $baud --connect-ms "$connect_ms" \
  > "$work/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 50); do grep -q linked "$work/sim.log" && break; sleep 0.1; done

. "$root/scripts/own_folders.sh"
use_own_folders "$work"
export LC_ALL=C.UTF-8
/usr/bin/time -v -o "$work/time.txt" "$build/bin/vq530read" --port 5 --all-nodes \
  --read "$read" --hourly-day 2024-05-16 --monthly-month 2024-04 --speed $baud 2> "$work/run.log" || true
cat "$work/run.log"

awk -v nodes="$nodes" -v connect="$connect_ms" -v baud="$baud" -v guard="$guard_ms" '
  FNR == NR {
    # "node 1 (N1): connection start: ok, 6 requests, ..." -> requests by their drain time-out
    if ($0 ~ / requests, /) {
      n = $0; sub(/ requests, .*/, "", n); sub(/.* /, "", n)
      slow = ($0 ~ /: (connection start|parameters): /)
      requests_ms += n * ((slow ? 70 : 30) + 22 * 10 * 1000 / baud)
    }
    next
  }
  /Elapsed \(wall clock\)/ { split($NF, t, ":"); wall = (length(t) == 3 ? t[1] * 3600 + t[2] * 60 + t[3] : t[1] * 60 + t[2]) }
  /User time/ { user = $NF } /System time/ { sys = $NF } /Maximum resident/ { rss = $NF }
  END {
    modem_bytes = 16 + 3 + 4 + 16      # dial, escape, hang-up, the CONNECT line
    floor = connect + requests_ms / nodes + 2 * guard + modem_bytes * 10 * 1000 / baud
    per_node = wall * 1000 / nodes
    window = 35000 + 5000 + requests_ms / nodes
    printf "nodes %d, connect delay %d ms, %d baud\n", nodes, connect, baud
    printf "per node: %.0f ms measured, floor %.0f ms, ratio %.3f (goal <= 1.05)\n", per_node, floor, per_node / floor
    printf "window with its fixed 35 s + 5 s: at least %.0f ms per node (%.2f x this reader)\n", window, window / per_node
    printf "vq530read process: wall %.2f s, CPU %.2f s user + %.2f s system, max RSS %d KiB\n", wall, user, sys, rss
  }' "$work/run.log" "$work/time.txt"
