#!/usr/bin/env bash
# Runs a test program as the ordinary user "nobody" when the tests run as root, for the cases
# that root would pass unrefused (a device it may not open, a device held exclusively); as any
# other user those cases run in the suite itself.
# as_ordinary_user.sh PROGRAM [ARGUMENTS...]
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then
  echo "not root: the suite runs these cases itself"
  exit 0
fi
# nobody must reach the program through every folder above it.
dir=$(dirname "$(realpath "$1")")
while [ "$dir" != / ]; do
  if ! setpriv --reuid=65534 --regid=65534 --clear-groups test -x "$dir"; then
    echo "nobody cannot enter $dir: nothing to run"
    exit 0
  fi
  dir=$(dirname "$dir")
done
exec setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=/tmp TMPDIR=/tmp "$@"
