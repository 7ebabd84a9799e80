#!/usr/bin/env bash
# Builds the tree (build/ unless a folder is given) and runs every benchmark in bench/ against
# the simulated meter: scripts/bench.sh [build-dir]
# Each prints its times, the physical floor of the line and their ratio; the ratios are for
# reading, not a pass mark. The script fails only when a benchmark could not do its work.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
dir=${1:-$root/build}
scripts/install-deps.sh
scripts/build.sh "$dir"

# The window of the report benchmark needs no display.
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
# Qt warns on every start when the run-time folder is unset; the warning says nothing here.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d)
  export XDG_RUNTIME_DIR
  trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
fi

status=0
# Every benchmark program built from bench/*.cpp, then every script bench/*.sh (given the build
# folder), so that a new benchmark is run without being listed here.
for source in bench/*.cpp; do
  bench=$(basename "$source" .cpp)
  echo "== $bench"
  "$dir/bin/$bench" || { echo "$bench failed" >&2; status=1; }
done
for script in bench/*.sh; do
  [ -e "$script" ] || continue
  echo "== $(basename "$script")"
  bash "$script" "$dir" || { echo "$script failed" >&2; status=1; }
done
exit $status
