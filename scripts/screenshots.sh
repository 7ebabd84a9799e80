#!/usr/bin/env bash
# Takes a screenshot of each window under a virtual X server into docs/screenshots/, for the
# README: flowarc after Start and "Считать значения" against the simulated meter on COM3,
# modemprep after opening COM1 to a simulated GSM modem and sending step 1, and flowview showing
# the reports that flowarc wrote in that session (archives of the day and parameters) in the
# demo's report folder.
#   scripts/screenshots.sh [build-dir]     (default build/, as scripts/run.sh builds it)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")
demo="$root/demo"
arc="$demo/drive_c/vq530_4/arc"
out="$root/docs/screenshots"

mkdir -p "$arc" "$demo/dosdevices" "$out"
. "$root/scripts/own_folders.sh"
use_own_folders "$demo"

meter_log=$(mktemp)
modem_log=$(mktemp)
"$build/bin/vq530sim" --prefix "$demo" --com 3 >"$meter_log" 2>&1 &
meter=$!
"$build/bin/vq530sim" --prefix "$demo" --com 1 --modem >"$modem_log" 2>&1 &
modem=$!
# The virtual X server's session (the server, the windows and the clicks) runs as a process
# group of its own with an authority file of the script's, so that a stopped run (SIGTERM,
# Ctrl-C) takes all of it away with the simulators: xvfb-run stopped by a signal does not
# remove the authority file it would make.
session_pid=
xauth_file=$(mktemp)
# Older than the reports of this session.
marker=$(mktemp)
stop_all() {
  if [ -n "$session_pid" ]; then kill -- -"$session_pid" 2>/dev/null || true; fi
  kill $meter $modem 2>/dev/null || true
  rm -f "$meter_log" "$modem_log" "$xauth_file" "$marker"
}
trap stop_all EXIT
for _ in $(seq 50); do
  grep -q linked "$meter_log" && grep -q linked "$modem_log" && break
  sleep 0.1
done

setsid xvfb-run -a -f "$xauth_file" -s "-screen 0 1600x1000x24" bash -c '
  set -euo pipefail
  bin=$1 out=$2 arc=$3 marker=$4
  # The visible window of a process, once it is mapped.
  window_of() {
    for _ in $(seq 100); do
      win=$(xdotool search --onlyvisible --pid "$1" 2>/dev/null | head -n1) || true
      [ -n "$win" ] && { echo "$win"; return; }
      sleep 0.1
    done
    echo "no window for process $1" >&2
    return 1
  }
  click() { xdotool mousemove --window "$1" "$2" "$3" click 1; }
  shoot() { import -window "$1" -strip "$2"; echo "screenshot: $2"; }

  # A report is written once its block has been read: the wait for a button ends when the
  # report of that kind from this session has content and has stopped growing.
  report_done() {
    local size last=-1
    for _ in $(seq 240); do
      sleep 0.5
      size=$(find "$arc" -newer "$marker" -name "*_$1.txt" -printf "%s\n" | head -n1)
      [ -n "$size" ] && [ "$size" -gt 0 ] && [ "$size" = "$last" ] && return
      last=${size:--1}
    done
    echo "no $1 report within 2 minutes" >&2
  }

  "$bin/flowarc" & app=$!
  win=$(window_of $app); sleep 1
  click "$win" 304 68; sleep 2        # "Старт"
  # The archives of the selected day and the parameters, for the viewer.
  click "$win" 488 137; report_done chas  # "Часовые"
  click "$win" 488 177; report_done sut   # "Суточные"
  click "$win" 488 217; report_done mes   # "Месячные"
  click "$win" 328 488; report_done par   # "Записать параметры прибора в файл"
  # After the reports: once the clock of the meter is read, a report of a day after its date
  # asks first, and the clock of the simulated meter stands in 2024. (No apostrophe in this
  # script: it is quoted in single quotes.)
  click "$win" 148 220; sleep 3       # "Считать значения"
  shoot "$win" "$out/flowarc.png"
  click "$win" 304 108; sleep 1       # "Стоп" closes the report files
  kill $app

  "$bin/modemprep" & app=$!
  win=$(window_of $app); sleep 1
  click "$win" 232 20; sleep 1        # "Открыть" (COM1)
  click "$win" 167 100; sleep 2       # "Шаг 1" of the PC modem
  shoot "$win" "$out/modemprep.png"
  kill $app

  # The reports of this session; older ones of other runs may be incomplete.
  mapfile -t reports < <(find "$arc" -newer "$marker" -name "*.txt" | sort)
  "$bin/flowview" "${reports[@]}" & app=$!
  win=$(window_of $app); sleep 3
  shoot "$win" "$out/flowview.png"
  kill $app
' _ "$build/bin" "$out" "$arc" "$marker" &
session_pid=$!
wait "$session_pid"
