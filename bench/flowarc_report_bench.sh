#!/usr/bin/env bash
# The hourly report by the real flowarc binary: under a virtual X server it presses Start and
# "Часовые" against a simulated meter process at each speed, and measures the time from the
# click to the report's last lines on disk and the CPU time all of flowarc's threads spent
# meanwhile (from /proc/<pid>/task/*/schedstat, in nanoseconds).
# The floor is the report's 234 exchanges, each its 30 ms drain time-out plus 22 bytes of 10 bits.
# A shared or virtual machine's speed drifts from minute to minute: each speed is measured in
# several rounds (ROUNDS, 3 by default), and the medians are what to read.
# Usage: [ROUNDS=N] bench/flowarc_report_bench.sh [BUILD_DIR] [SPEED ...]  (9600 115200 by default)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/own_folders.sh"

# The hourly report: 24 hours of nine columns, the day's record and the integrators; its lines
# are the title, the table and day's row, and the integrators.
requests=$((24 * 9 + 9 + 9))
report_lines=46

# The window's geometry, in window coordinates: the speed box, Start, "Часовые".
run_one() {
  local build=$1 baud=$2 work
  work=$(mktemp -d)
  mkdir -p "$work/drive_c/vq530_4/arc"
  "$build/bin/vq530sim" --prefix "$work" --com 1 >"$work/sim1.log" 2>&1 &
  local sim1=$!
  "$build/bin/vq530sim" --prefix "$work" --com 3 --baud "$baud" >"$work/sim3.log" 2>&1 &
  local sim3=$!
  for _ in $(seq 50); do
    [ -e "$work/dosdevices/com1" ] && [ -e "$work/dosdevices/com3" ] && break
    sleep 0.1
  done
  (use_own_folders "$work" && LC_ALL=C.UTF-8 exec "$build/bin/flowarc" 2>"$work/flowarc.log") &
  local app=$! win=
  for _ in $(seq 100); do
    win=$(xdotool search --name "VQ530-4X" 2>/dev/null | head -n1) && [ -n "$win" ] && break
    sleep 0.1
  done
  sleep 1
  click() { xdotool mousemove --window "$win" "$1" "$2" click 1; }
  # The speed list opens on 9600; 115200 is four places further down.
  if [ "$baud" = 115200 ]; then
    click 192 42; sleep 0.5
    xdotool key Down Down Down Down Return; sleep 0.5
  fi
  click 304 68 # Start: the connection start and the report files
  local arc="$work/drive_c/vq530_4/arc" file=
  for _ in $(seq 100); do
    file=$(ls "$arc"/*_chas.txt 2>/dev/null | head -n1) && [ -n "$file" ] && break
    sleep 0.1
  done
  sleep 2 # the connection start's last exchanges
  cpu_ns() { cat /proc/"$app"/task/*/schedstat | awk '{ s += $1 } END { print s }'; }
  local cpu0 t0 t1 cpu1
  cpu0=$(cpu_ns)
  click 488 137 # "Часовые": the report starts on the release, the click's last event
  t0=$(date +%s%N)
  # The report is done when its last line is on disk. A report that never gets there (a broken
  # build, a lost line) ends the run as a failure after ten times the floor.
  local lines=0 content floor_ms=$((requests * 30 + requests * 220 * 1000 / baud))
  local give_up=$(($(date +%s) + 10 * floor_ms / 1000 + 10))
  while [ "$lines" -lt "$report_lines" ]; do
    if ! kill -0 "$app" 2>/dev/null || [ "$(date +%s)" -gt "$give_up" ]; then
      echo "flowarc hourly report $baud baud: no complete report ($lines of $report_lines lines)" >&2
      kill "$app" "$sim1" "$sim3" 2>/dev/null || true
      wait 2>/dev/null || true
      rm -rf "$work"
      return 1
    fi
    sleep 0.005
    mapfile -t content <"$file" # a builtin: no process of its own beside the measured one
    lines=${#content[@]}
  done
  t1=$(date +%s%N)
  cpu1=$(cpu_ns)
  kill "$app" "$sim1" "$sim3" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
  # One line per round: the wall time from the click to the last line, and the CPU time.
  echo "$lines $(((t1 - t0) / 1000)) $(((cpu1 - cpu0) / 1000))"
}

# Runs the rounds of one speed and prints each round and the medians.
run_rounds() {
  local build=$1 baud=$2 rounds=$3 results=
  for _ in $(seq "$rounds"); do
    results+=$(run_one "$build" "$baud")$'\n' || return 1
  done
  printf '%s' "$results" | awk -v baud="$baud" -v requests="$requests" '
    function median(a, n,   i, j, t) {
      for (i = 2; i <= n; i++)
        for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
      return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    NF == 3 {
      n++; wall = $2 / 1000; cpu = $3 / 1000
      ratio[n] = wall / floor; share[n] = 100 * cpu / wall
      printf "flowarc hourly report %d baud, round %d: %d lines, %.0f ms from the click to the last line (ratio %.3f), flowarc CPU %.0f ms (%.2f %%)\n", baud, n, $1, wall, ratio[n], cpu, share[n]
    }
    BEGIN { floor = requests * (30 + 22 * 10 * 1000 / baud) }
    END {
      printf "flowarc hourly report %d baud: medians of %d rounds: %.3f x the floor of %.0f ms (target <= 1.01), flowarc CPU/wall %.2f %% (target <= 1 %%)\n", baud, n, median(ratio, n), floor, median(share, n)
    }'
}

# Each speed in a virtual X server of its own, which runs this script again for its rounds.
if [ "${1:-}" = --inside-x ]; then
  run_rounds "$2" "$3" "$4"
  exit
fi
build=${1:-$root/build}
shift || true
status=0
for baud in ${*:-9600 115200}; do
  xvfb-run -a -s "-screen 0 1024x768x24" "$0" --inside-x "$build" "$baud" "${ROUNDS:-3}" ||
    status=1
done
exit $status
