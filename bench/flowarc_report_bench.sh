#!/usr/bin/env bash
# The hourly report by the real flowarc binary: under a virtual X server it presses Start and
# "Часовые" against a simulated meter process at each speed, and measures the time from the
# click to the report's last lines on disk and the CPU time all of flowarc's threads spent
# meanwhile (from /proc/<pid>/task/*/schedstat, in nanoseconds).
# The floor is the report's 234 exchanges, each its 30 ms drain time-out plus 22 bytes of 10 bits.
# Usage: bench/flowarc_report_bench.sh [BUILD_DIR] [SPEED ...]      (9600 115200 by default)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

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
  VQ530_PREFIX="$work" LC_ALL=C.UTF-8 "$build/bin/flowarc" 2>"$work/flowarc.log" &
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
  awk -v baud="$baud" -v t0="$t0" -v t1="$t1" -v c0="$cpu0" -v c1="$cpu1" -v lines="$lines" -v requests="$requests" '
    BEGIN {
      floor = requests * (30 + 22 * 10 * 1000 / baud)
      wall = (t1 - t0) / 1e6; cpu = (c1 - c0) / 1e6
      printf "flowarc hourly report %d baud: %d lines, %.0f ms from the click to the last line, floor %.0f ms, ratio %.3f (target <= 1.01)\n", baud, lines, wall, floor, wall / floor
      printf "flowarc hourly report %d baud: flowarc process CPU %.0f ms, CPU/wall %.2f %% (target <= 1 %%)\n", baud, cpu, 100 * cpu / wall
    }'
  rm -rf "$work"
}

# Each speed in a virtual X server of its own, which runs this script again for the one run.
if [ "${1:-}" = --inside-x ]; then
  run_one "$2" "$3"
  exit
fi
build=${1:-$root/build}
shift || true
status=0
for baud in ${*:-9600 115200}; do
  xvfb-run -a -s "-screen 0 1024x768x24" "$0" --inside-x "$build" "$baud" || status=1
done
exit $status
