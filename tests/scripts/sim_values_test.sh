#!/usr/bin/env bash
# The simulated meter can be made to answer any value field (NaN, infinities, a wrapped counter,
# a fill pattern, a figure above what the parameters may hold), and the reader hands on the
# meter's own figure: the report keeps its rule, the CSV and the store keep what was answered.
#   sim_values_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build=$2
work=$(mktemp -d)
sim_pid=
trap '[ -n "$sim_pid" ] && kill $sim_pid 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export LC_ALL=C.UTF-8

for bad in "--value 6:0:1" "--value 5:256:1" "--value 5:0:" "--value 5:0" "--value 8:0:1.5" \
  "--value 8:0:2147483648" "--value 5:0:0x123456789" "--value 5:0:0x-1" "--value 5:0:12abc" \
  "--archive-value 11:0:0:2405160000" "--archive-value 13:0:0:1:1" \
  "--archive-value 12:0:0:4294967296:1" "--archive-value 12:0:256:1:1" \
  "--archive-value 12:0:0:-1:1"; do
  status=0
  # shellcheck disable=SC2086 # the option and its value are two words
  "$build/bin/vq530sim" --prefix "$work" $bad >"$work/bad.log" 2>&1 || status=$?
  [ "$status" = 2 ] || fail "'$bad' gave exit $status, not 2: $(cat "$work/bad.log")"
  grep -q "bad --" "$work/bad.log" || fail "'$bad': $(cat "$work/bad.log")"
done

. "$source_dir/scripts/own_folders.sh"
use_own_folders "$work/pc"
mkdir -p "$work/pc/drive_c/vq530_4/arc"
store="$work/pc/data/vq530/readings.sqlite"

# Net address 1.5e6 (stored as 0 for the report), G1 NaN, V1 0xFFFFFFFF = -1 count, Tc the
# fill pattern; April's monthly record (report day 25) with V2 at the smallest count.
"$build/bin/vq530sim" --prefix "$work/pc" --com 3 --value 5:6:1.5e6 --value 4:0:nan \
  --value 8:0:0xFFFFFFFF --value 8:8:0x01010101 \
  --archive-value 12:2:1:2404252300:-2147483648 >"$work/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 50); do grep -q linked "$work/sim.log" && break; sleep 0.1; done
grep -q linked "$work/sim.log" || fail "the simulated meter did not start: $(cat "$work/sim.log")"
"$build/bin/vq530read" --port 3 --read parameters,current,monthly --monthly-month 2024-04 \
  --csv "$work/csv" 2>"$work/read.log" || fail "vq530read failed: $(cat "$work/read.log")"
kill "$sim_pid"
wait "$sim_pid" 2>/dev/null || true
sim_pid=

par=$(ls "$work"/pc/drive_c/vq530_4/arc/*_par.txt)
iconv -f cp1251 -t utf-8 "$par" | grep -q "^Адрес сети         | 0       |" ||
  fail "the parameter report does not show the net address as 0: $(iconv -f cp1251 -t utf-8 "$par")"
row() { tr -d "\r" <"$work/csv/$1" | grep -E "$2" || fail "no row $2 in $1: $(cat "$work/csv/$1")"; }
[ "$(row parameters.csv '^,,812,6,' | cut -d, -f7)" = 1500000 ] ||
  fail "parameters.csv: $(row parameters.csv '^,,812,6,')"
[ "$(row current.csv ',1,G,' | cut -d, -f9,11)" = , ] || fail "current.csv: $(row current.csv ',1,G,')"
[ "$(row current.csv ',1,V,' | cut -d, -f9)" = -0.01 ] || fail "current.csv: $(row current.csv ',1,V,')"
[ "$(row current.csv ',Tc,' | cut -d, -f9)" = 1684.3009 ] || fail "current.csv: $(row current.csv ',Tc,')"
[ "$(row monthly.csv ',2,V,' | cut -d, -f9)" = -214748364.8 ] ||
  fail "monthly.csv: $(row monthly.csv ',2,V,')"
stored=$(sqlite3 "$store" "SELECT value, answered FROM parameter_values WHERE idx = 6")
[ "$stored" = "1500000.0|1" ] || fail "the store holds the net address as '$stored'"
stored=$(sqlite3 "$store" "SELECT quote(value), answered FROM current_values WHERE channel = 1 AND quantity = 'G'")
[ "$stored" = "NULL|1" ] || fail "the store holds the NaN of G1 as '$stored'"
stored=$(sqlite3 "$store" "SELECT value, answered FROM readings WHERE kind = 'month' AND channel = 2 AND quantity = 'V'")
[ "$stored" = "-214748364.8|1" ] || fail "the store holds April's V2 as '$stored'"
echo "ok: the simulated meter answers the values it is given, and the reader hands them on"
