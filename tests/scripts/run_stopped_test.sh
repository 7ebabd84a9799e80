#!/usr/bin/env bash
# A script that shows flowarc under a virtual X server (scripts/run.sh, scripts/screenshots.sh),
# stopped while flowarc runs (SIGTERM, as a service manager or `timeout` stops it), takes
# everything it started with it: the simulated meters, the windows, the X server and the
# clicks, and their temporary files. Nothing of the run reaches the user's home. The script
# runs from a copy of the tree whose folder holds a space, with the built programs and without
# the set-up steps.
#   run_stopped_test.sh SOURCE_DIR BUILD_DIR SCRIPT
set -euo pipefail
source_dir=$1
build=$2
script=$3
for tool in xvfb-run xdotool import; do
  command -v "$tool" >/dev/null || { echo "SKIP: no $tool"; exit 0; }
done
work=$(mktemp -d)
tree="$work/a tree"
run_pid=
started=
cleanup() {
  [ -n "$run_pid" ] && kill "$run_pid" 2>/dev/null
  # What a failed run left behind, this test's own processes only.
  for pid in $started; do kill -KILL "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$tree/scripts" "$tree/build"
cp "$source_dir/scripts/$script" "$source_dir/scripts/own_folders.sh" "$tree/scripts/"
printf '#!/bin/sh\nexit 0\n' >"$tree/scripts/install-deps.sh"
cp "$tree/scripts/install-deps.sh" "$tree/scripts/build.sh"
chmod +x "$tree/scripts/"*.sh
mkdir "$tree/build/bin"
for program in flowarc modemprep flowview vq530sim; do
  [ -x "$build/bin/$program" ] && cp "$build/bin/$program" "$tree/build/bin/"
done

export HOME="$work/home" TMPDIR="$work/tmp"
mkdir -p "$HOME" "$TMPDIR"
unset XDG_CONFIG_HOME XDG_DATA_HOME VQ530_PREFIX DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
# The processes, read from /proc (procps may be missing): state_and_parent PID.
state_and_parent() {
  local stat
  read -r stat <"/proc/$1/stat" 2>/dev/null || return 1
  stat=${stat##*) } # after the command name, which may hold spaces
  echo "${stat%% *} $(cut -d' ' -f2 <<<"$stat")"
}
flowarc_runs() {
  grep -qsF "$tree/build/bin/flowarc" /proc/[0-9]*/cmdline
}
# Every process below PID, at any depth.
descendants() {
  local all=" $1 " added=1 dir pid state parent
  while ((added)); do
    added=0
    for dir in /proc/[0-9]*; do
      pid=${dir#/proc/}
      [[ $all == *" $pid "* ]] && continue
      read -r state parent < <(state_and_parent "$pid") || continue
      [[ $all == *" $parent "* ]] && { all+="$pid "; added=1; }
    done
  done
  echo "${all# "$1" }"
}

"$tree/scripts/$script" >"$work/run.log" 2>&1 &
run_pid=$!
for _ in $(seq 100); do
  flowarc_runs && break
  sleep 0.2
done
flowarc_runs || fail "flowarc did not start: $(cat "$work/run.log")"
sleep 2
# Every process the run started, the X server too, before it is stopped.
started=$(descendants "$run_pid")
kill -TERM "$run_pid"
wait "$run_pid" 2>/dev/null || true
run_pid=
sleep 1
left=""
for pid in $started; do
  read -r state parent < <(state_and_parent "$pid") || continue
  [ "$state" != Z ] && left+="$pid $(tr '\0' ' ' <"/proc/$pid/cmdline" | cut -c1-100)"$'\n'
done
[ -z "$left" ] || fail "left running after $script was stopped: $left"
[ -z "$(ls -A "$tree/demo/dosdevices")" ] || fail "a simulator's COM link was left"
# (Qt's stand-in run-time folder, runtime-USER, is made once and used again.)
found=$(find "$TMPDIR" -mindepth 1 -not -path "$TMPDIR/runtime-*" | head -n 5)
[ -z "$found" ] || fail "temporary files left behind: $found"
found=$(find "$HOME" -mindepth 1 | head -n 5)
[ -z "$found" ] || fail "the run wrote into the user's home: $found"
echo "ok: $script stopped takes its simulators, windows and X server with it"
