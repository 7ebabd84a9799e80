#!/usr/bin/env bash
# What a reader writes, another user of the machine may read without writing anything: the
# readings store that the nightly service keeps under its own home (an admin opening it with
# flowview or sqlite3 may not write into that folder), and the report files beside it. The
# other user is "nobody", which only root can become: as any other user there is nothing to
# check.
# store_for_other_users_test.sh BIN_DIR
set -euo pipefail
bin=$1
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: not root, no other user to be"
  exit 0
fi
as_other() { setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=/tmp "$@"; }
# nobody must reach the programs through every folder above them.
dir=$(realpath "$bin")
while [ "$dir" != / ]; do
  if ! as_other test -x "$dir"; then
    echo "SKIP: nobody cannot enter $dir"
    exit 0
  fi
  dir=$(dirname "$dir")
done
work=$(mktemp -d)
chmod 755 "$work"
sim=""
trap '[ -n "$sim" ] && kill "$sim" 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

umask 022
prefix="$work/prefix"
mkdir -p "$prefix/drive_c/vq530_4/arc"
"$bin/vq530sim" --prefix "$prefix" --com 3 >"$work/sim.log" 2>&1 &
sim=$!
for _ in $(seq 100); do
  [ -e "$prefix/dosdevices/com3" ] && break
  sleep 0.05
done
store="$work/data/vq530/readings.sqlite"
VQ530_PREFIX="$prefix" XDG_DATA_HOME="$work/data" LC_ALL=C.UTF-8 \
  "$bin/vq530read" --port 3 --read clock,monthly 2>"$work/reader.log" ||
  fail "the reader: $(cat "$work/reader.log")"
[ -f "$store" ] || fail "no store at $store: $(cat "$work/reader.log")"

if ! as_other env QT_QPA_PLATFORM=offscreen "$bin/flowview" --store "$store" --csv - \
  >"$work/store.csv" 2>"$work/flowview.log"; then
  fail "another user cannot read the store: $(cat "$work/flowview.log")"
fi
# The header and the monthly record's values.
[ "$(grep -c . "$work/store.csv")" -gt 1 ] || fail "another user reads no values from the store"
if command -v sqlite3 >/dev/null; then
  as_other sqlite3 -readonly "$store" "SELECT count(*) FROM readings" >"$work/sqlite.log" 2>&1 ||
    fail "another user's sqlite3 cannot read the store: $(cat "$work/sqlite.log")"
fi
as_other env QT_QPA_PLATFORM=offscreen "$bin/flowview" --csv - "$prefix/drive_c/vq530_4/arc" \
  >"$work/reports.csv" 2>"$work/reports.log" ||
  fail "another user cannot read the report files: $(cat "$work/reports.log")"

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "store and reports readable by another user"
