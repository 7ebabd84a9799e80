#!/usr/bin/env bash
# Builds the .deb of a built tree with scripts/package.sh and checks it: its name and control
# fields, the programs in /usr/bin with their manual pages, the reader's systemd units and
# sysusers.d entry, the copyright and changelog, the postinst that creates the reader's user,
# the prerm and postrm that stop and disable its timers as the package goes, and that its Depends name the Debian package of every library a program loads directly, so
# that `apt install ./vq530-tools_….deb` brings them all; apt then resolves the package against
# this system without installing it.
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
    # awk reads to the end: leaving early would cut ldd off with SIGPIPE, which pipefail and
    # set -e turn into the end of this script whenever ldd had not finished writing.
    path=$(ldd "$binary" | awk -v lib="$soname" '
      { name = $1; sub(".*/", "", name) }
      !found && name == lib { print ($2 == "=>" ? $3 : $1); found = 1 }')
    [ -n "$path" ] || { fail "$p: $soname not found"; continue; }
    owner=""
    for candidate in "$path" "$(realpath "$path")" "/usr${path#/usr}" "${path#/usr}"; do
      owner=$(dpkg -S "$candidate" 2>/dev/null | head -n1 | cut -d: -f1) && [ -n "$owner" ] && break
    done
    [ -n "$owner" ] || { fail "$p: no package holds $path"; continue; }
    grep -qx "$owner" <<<"$declared" || fail "$p loads $soname of $owner, which Depends lacks"
  done < <(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
done

# What the package holds besides the programs, where Debian looks for it.
doc=usr/share/doc/vq530-tools
wanted=("$doc/copyright" "$doc/changelog.gz" "$doc/README.md")
reader=0
for p in "${programs[@]}"; do
  wanted+=("usr/share/man/man1/$p.1.gz")
  [ "$p" = vq530read ] && reader=1
done
((reader)) && wanted+=(usr/lib/systemd/system/vq530read@.service usr/lib/systemd/system/vq530read@.timer
                       usr/lib/sysusers.d/vq530.conf "$doc/examples/com5.conf.example")
for file in "${wanted[@]}"; do
  [ -f "$work/root/$file" ] || fail "no /$file in the package"
done
for page in "$work"/root/usr/share/man/man1/*; do
  gzip -t "$page" 2>/dev/null || fail "${page#"$work/root"} is not gzip'd"
done
# Every file of the package belongs to root, as dpkg would leave it.
dpkg-deb -c "$deb" | awk '$2 != "root/root" { print; bad = 1 } END { exit bad }' ||
  fail "files in the package that root does not own"

# The postinst creates the reader's user through systemd-sysusers on configure only, and does
# without systemd-sysusers. It runs here with only stand-ins on its PATH, one recording its
# arguments.
if ((reader)); then
  dpkg-deb -e "$deb" "$work/control"
  postinst="$work/control/postinst"
  if [ -x "$postinst" ]; then
    mkdir "$work/stubs"
    printf '#!/bin/sh\necho "$*" >>"%s"\n' "$work/sysusers.calls" >"$work/stubs/systemd-sysusers"
    printf '#!/bin/sh\nexit 0\n' >"$work/stubs/systemctl"
    chmod +x "$work/stubs/systemd-sysusers" "$work/stubs/systemctl"
    for argument in configure abort-upgrade; do
      PATH="$work/stubs" "$postinst" "$argument" || fail "postinst $argument fails"
    done
    [ "$(cat "$work/sysusers.calls" 2>/dev/null)" = vq530.conf ] ||
      fail "postinst runs systemd-sysusers as: $(cat "$work/sysusers.calls" 2>/dev/null)"
    rm "$work/stubs/systemd-sysusers"
    PATH="$work/stubs" "$postinst" configure ||
      fail "postinst fails without systemd-sysusers"
    [ "$(grep -c . "$work/sysusers.calls")" = 1 ] || fail "postinst ran a removed systemd-sysusers"
  else
    fail "the package has no executable postinst"
  fi
fi

# Removing the package stops the reader's timers and a reading under way (a timer left running
# would start a unit that is gone every night); an upgrade leaves them running, and installing
# it again starts the timers still enabled. Purging takes
# the timers' enable links away with the package, and no one else's. The scripts see a running
# systemd and its /etc/systemd/system in a mount namespace of their own, which needs root.
if ((reader)); then
  if [ "$(id -u)" -ne 0 ] || ! unshare -m true 2>/dev/null; then
    echo "SKIP: no mount namespace (needs root): prerm and postrm are not run"
  elif [ ! -x "$work/control/prerm" ]; then
    fail "the package has no executable prerm"
  else
    printf '#!/bin/sh\necho "$*" >>"%s"\n' "$work/systemctl.calls" >"$work/stubs/systemctl"
    # The postinst's user is made in no system's files here.
    printf '#!/bin/sh\nexit 0\n' >"$work/stubs/systemd-sysusers"
    chmod +x "$work/stubs/systemd-sysusers"
    cat >"$work/as_with_systemd.sh" <<'EOF'
set -eu
work=$1
shift
mount -t tmpfs none /run
mkdir -p /run/systemd/system
mount -t tmpfs none /etc/systemd/system
wants=/etc/systemd/system/timers.target.wants
mkdir "$wants"
ln -s /usr/lib/systemd/system/vq530read@.timer "$wants/vq530read@com5.timer"
ln -s /usr/lib/systemd/system/other.timer "$wants/other.timer"
for step in "$@"; do
  PATH="$work/stubs:/usr/sbin:/usr/bin:/sbin:/bin" "$work/control/${step%% *}" ${step#* } || echo "fails: $step"
done
ls "$wants"
EOF
    # with_systemd LOG STEP...: the maintainer scripts' steps, then the enable links left.
    with_systemd() {
      local log=$1
      shift
      rm -f "$work/systemctl.calls"
      unshare -m bash "$work/as_with_systemd.sh" "$work" "$@" >"$log" 2>&1 || fail "$*: $(cat "$log")"
      grep -q '^fails' "$log" && fail "$(grep '^fails' "$log")"
      return 0
    }
    with_systemd "$work/upgrade.log" "prerm upgrade" "postrm upgrade"
    grep -q stop "$work/systemctl.calls" 2>/dev/null && fail "prerm upgrade stops the reader"
    with_systemd "$work/remove.log" "prerm remove" "postrm remove"
    grep -q "stop vq530read@\*\.timer vq530read@\*\.service$" "$work/systemctl.calls" 2>/dev/null ||
      fail "prerm remove does not stop the reader's timers and services: $(cat "$work/systemctl.calls" 2>/dev/null)"
    grep -qx 'vq530read@com5.timer' "$work/remove.log" ||
      fail "postrm remove takes the timer's enable link, which a reinstall would want again"
    # Installed again after a removal, the package starts the timers that are still enabled:
    # the enable links alone would wait for the next boot, and the nights until then go unread.
    with_systemd "$work/reinstall.log" "prerm remove" "postrm remove" "postinst configure"
    grep -q "start vq530read@com5.timer$" "$work/systemctl.calls" 2>/dev/null ||
      fail "postinst does not start the enabled timers again: $(cat "$work/systemctl.calls" 2>/dev/null)"
    grep -q "start.*other.timer" "$work/systemctl.calls" 2>/dev/null &&
      fail "postinst starts another package's timer"
    with_systemd "$work/purge.log" "prerm remove" "postrm remove" "postrm purge"
    grep -qx 'vq530read@com5.timer' "$work/purge.log" &&
      fail "postrm purge leaves the timer's enable link"
    grep -qx 'other.timer' "$work/purge.log" || fail "postrm purge takes another package's link"
  fi
fi

apt-get install --simulate -qq "$deb" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "apt cannot resolve the package's dependencies"; }

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "package: $deb"
