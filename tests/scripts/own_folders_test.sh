#!/usr/bin/env bash
# The demo, the screenshots and the benchmarks start the programs in folders of their own
# (scripts/own_folders.sh): a simulated meter read there lands in the folder's readings store,
# and nothing of it reaches the user's home, neither the store nor the settings.
#   own_folders_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build=$2
work=$(mktemp -d)
sim_pid=
trap '[ -n "$sim_pid" ] && kill $sim_pid 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A user's home as the programs find it without the folders: empty to begin with.
export HOME="$work/home"
mkdir -p "$HOME"
unset XDG_CONFIG_HOME XDG_DATA_HOME VQ530_PREFIX

. "$source_dir/scripts/own_folders.sh"
use_own_folders "$work/demo"
mkdir -p "$work/demo/drive_c/vq530_4/arc"

"$build/bin/vq530sim" --prefix "$work/demo" --com 3 >"$work/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 50); do grep -q linked "$work/sim.log" && break; sleep 0.1; done
grep -q linked "$work/sim.log" || fail "the simulated meter did not start: $(cat "$work/sim.log")"

LC_ALL=C.UTF-8 "$build/bin/vq530read" --port 3 --read clock 2>"$work/read.log" ||
  fail "vq530read failed: $(cat "$work/read.log")"

store="$work/demo/data/vq530/readings.sqlite"
[ -f "$store" ] || fail "no readings store in the folder's data folder ($store)"
reads=$(sqlite3 "$store" "SELECT count(*) FROM reads WHERE outcome = 'ok'")
clocks=$(sqlite3 "$store" "SELECT count(*) FROM clock_readings")
[ "$reads" = 1 ] || fail "the folder's store holds $reads good reads, not 1"
[ "$clocks" = 1 ] || fail "the folder's store holds $clocks clock readings, not 1"

left=$(find "$HOME" -mindepth 1 | head -n 5)
[ -z "$left" ] || fail "the run wrote into the user's home: $left"
echo "ok: the read went to $store and nothing to the home"
