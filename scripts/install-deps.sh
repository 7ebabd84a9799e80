#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the demo need, when any is missing.
set -euo pipefail

packages=(cmake ninja-build g++ qt6-base-dev qt6-serialport-dev libgtest-dev libgmock-dev
          qt6-charts-dev libqt6opengl6-dev qt6-svg-dev
          clang-format xvfb xauth imagemagick xdotool x11-utils fonts-dejavu-core
          fonts-liberation2 desktop-file-utils appstream help2man systemd man-db
          clang libclang-rt-14-dev
          libqt6sql6-sqlite libqt6sql6-psql postgresql sqlite3 libsqlite3-dev ccache
          libxlsxwriter-dev poppler-utils unzip faketime)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
