#!/usr/bin/env bash
# Builds the .deb of a built tree with scripts/package.sh and checks it: its name and control
# fields, the programs in /usr/bin, and that its Depends name the Debian package of every
# library a program loads directly, so that `apt install ./vq530-tools_….deb` brings them all;
# apt then resolves the package against this system without installing it.
# deb_test.sh SOURCE BUILD VERSION PROGRAMS (comma-separated)
set -euo pipefail
source=$1 build=$2 version=$3
IFS=, read -r -a programs <<<"$4"

deb=$("$source/scripts/package.sh" --built "$build" | tail -n1)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "vq530-tools_${version}_${arch}.deb" ] || fail "package file $deb"
[ "$(dpkg-deb -f "$deb" Package)" = vq530-tools ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
declared=$(tr ',' '\n' <<<"$depends" | sed 's/(.*)//; s/ //g')
grep -qx fonts-liberation2 <<<"$declared" || fail "the stand-in font is not a dependency"

dpkg-deb -x "$deb" "$work/root"
for p in "${programs[@]}"; do
  binary="$work/root/usr/bin/$p"
  [ -x "$binary" ] || { fail "no /usr/bin/$p in the package"; continue; }
  # Each library the program names itself, found where the loader finds it, and its package.
  while read -r soname; do
    path=$(ldd "$binary" | awk -v lib="$soname" '
      { name = $1; sub(".*/", "", name) }
      name == lib { print ($2 == "=>" ? $3 : $1); exit }')
    [ -n "$path" ] || { fail "$p: $soname not found"; continue; }
    owner=""
    for candidate in "$path" "$(realpath "$path")" "/usr${path#/usr}" "${path#/usr}"; do
      owner=$(dpkg -S "$candidate" 2>/dev/null | head -n1 | cut -d: -f1) && [ -n "$owner" ] && break
    done
    [ -n "$owner" ] || { fail "$p: no package holds $path"; continue; }
    grep -qx "$owner" <<<"$declared" || fail "$p loads $soname of $owner, which Depends lacks"
  done < <(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
done

apt-get install --simulate -qq "$deb" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "apt cannot resolve the package's dependencies"; }

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "package: $deb"
