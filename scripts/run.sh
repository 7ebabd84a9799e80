#!/usr/bin/env bash
# The main job: installs what is missing, builds, and starts flowarc against the simulated meter
# linked as COM3 in the demo prefix demo/ (report folder and a sample node file included).
# Without a display it runs under a virtual X server, presses Start, "Считать значения" and the
# four report buttons, saves a screenshot and says where; the reports of the run stay in
# demo/drive_c/vq530_4/arc/ (build/bin/flowview demo/drive_c/vq530_4/arc shows them), its
# readings in demo/data/vq530/readings.sqlite and flowarc's settings in demo/config/, never in
# the user's own.
#
# scripts/run.sh --gsm puts a simulated GSM modem in front of the meter instead: tick "gsm",
# press Start, pick a node, press "Соединится"; 35 s later the connection start runs over the
# call. Without a display the script does these steps itself, then "Разорвать связь", and
# saves a screenshot of the window with the call's report files made.
set -euo pipefail
gsm=0
if [ "${1:-}" = "--gsm" ]; then
  gsm=1
fi
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh
scripts/build.sh "$root/build"

demo="$root/demo"
mkdir -p "$demo/drive_c/vq530_4/arc" "$demo/dosdevices"
# The node file is Windows-1251, as on the PC.
printf '[baza]\r\nkol_uzlov=2\r\ntel_1=ATD+79001234567\r\nname_u1=Котельная №1\r\ntel_2=ATD+79007654321\r\nname_u2=ЦТП-2\r\n' |
  iconv -f UTF-8 -t WINDOWS-1251 > "$demo/drive_c/vq530_4/gsm_csd.ini"
. "$root/scripts/own_folders.sh"
use_own_folders "$demo"

sim_log=$(mktemp)
sim_args=(--prefix "$demo" --com 3)
((gsm)) && sim_args+=(--modem --connect-ms 8000)
"$root/build/bin/vq530sim" "${sim_args[@]}" >"$sim_log" 2>&1 &
sim_pid=$!
# The virtual X server's session (the server, flowarc and the clicks) runs as a process group
# of its own, so that a stopped run (SIGTERM, Ctrl-C) takes all of it away with the simulator.
# The X server's authority file is the script's own too: xvfb-run stopped by a signal does not
# remove the one it would make.
session_pid=
xauth_file=$(mktemp)
stop_all() {
  if [ -n "$session_pid" ]; then kill -- -"$session_pid" 2>/dev/null || true; fi
  kill "$sim_pid" 2>/dev/null || true
  rm -f "$sim_log" "$xauth_file"
}
trap stop_all EXIT
# in_session COMMAND...: runs COMMAND in that process group and waits for it.
in_session() {
  setsid "$@" &
  session_pid=$!
  wait "$session_pid"
}
for _ in $(seq 50); do grep -q linked "$sim_log" && break; sleep 0.1; done
cat "$sim_log"

if [ -n "${DISPLAY:-}" ]; then
  "$root/build/bin/flowarc"
  exit 0
fi

if ((gsm)); then
  shot="$demo/flowarc-gsm.png"
  in_session xvfb-run -a -f "$xauth_file" -s "-screen 0 1024x768x24" bash -c '
    "$1/build/bin/flowarc" & app=$!
    for _ in $(seq 50); do
      win=$(xdotool search --name "VQ530-4X" 2>/dev/null | head -n1) && [ -n "$win" ] && break
      sleep 0.2
    done
    sleep 1
    click() { xdotool mousemove --window "$win" "$1" "$2" click 1; sleep 0.5; }
    click 266 36                          # "gsm"
    click 304 68                          # "Старт"
    click 480 312; xdotool key Down        # the node box: the first node
    click 441 398                          # "Соединится"
    echo "dialled; the connection start follows in 35 s"
    sleep 40
    import -window root "$2"
    click 561 398                          # "Разорвать связь"
    sleep 6
    kill $app
  ' _ "$root" "$shot"
  echo "screenshot: $shot"
  echo "reports:    $demo/drive_c/vq530_4/arc/"
  ls -1 "$demo/drive_c/vq530_4/arc/"
  exit 0
fi

shot="$demo/flowarc.png"
in_session xvfb-run -a -f "$xauth_file" -s "-screen 0 1024x768x24" bash -c '
  "$1/build/bin/flowarc" & app=$!
  arc="$3/drive_c/vq530_4/arc"
  for _ in $(seq 50); do
    win=$(xdotool search --name "VQ530-4X" 2>/dev/null | head -n1) && [ -n "$win" ] && break
    sleep 0.2
  done
  sleep 1
  click() { xdotool mousemove --window "$win" "$1" "$2" click 1; }
  # Waits until the newest report file of this kind has its block: not empty, then quiet.
  wait_for_block() {
    local file size last=-1
    for _ in $(seq 240); do
      sleep 0.5
      file=$(ls -t "$arc"/*"$1" 2>/dev/null | head -n1)
      size=$(stat -c %s "$file" 2>/dev/null || echo 0)
      if [ "$size" -gt 0 ] && [ "$size" -eq "$last" ]; then return 0; fi
      last=$size
    done
  }
  # In window coordinates: Start, the three archive reports and the parameter report, each
  # after the one before has written its block, then "Считать значения". The reports go first:
  # once the meter'"'"'s clock is read, a report of a day after its date (the PC'"'"'s today, for
  # the simulated meter whose clock stands in 2024) asks before reading.
  click 304 68; sleep 2
  click 488 137; wait_for_block _chas.txt
  click 488 177; wait_for_block _sut.txt
  click 488 217; wait_for_block _mes.txt
  click 328 488; wait_for_block _par.txt
  click 148 220; sleep 3
  import -window root "$2"
  kill $app
' _ "$root" "$shot" "$demo"
echo "screenshot: $shot"
echo "reports:    $demo/drive_c/vq530_4/arc/"
ls -1 "$demo/drive_c/vq530_4/arc/"
