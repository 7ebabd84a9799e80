#!/usr/bin/env bash
# Builds the Debian package of the tools with CPack and prints the path of the .deb:
#   scripts/package.sh [--built] [build-dir]
# Installs what is missing and builds the tree first (default build/); --built takes the tree
# as it is, already built. The package lands in <build-dir>/package/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
built=0
if [ "${1:-}" = "--built" ]; then
  built=1
  shift
fi
dir=$(realpath -m "${1:-$root/build}")
if ((!built)); then
  "$root/scripts/install-deps.sh" >&2
  "$root/scripts/build.sh" "$dir" >&2
fi
out="$dir/package"
rm -f "$out"/vq530-tools_*.deb
cpack --config "$dir/CPackConfig.cmake" -B "$out" >&2
deb=$(ls "$out"/vq530-tools_*.deb)
echo "$deb"
