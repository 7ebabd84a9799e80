#!/usr/bin/env bash
# Installs the build tree with DESTDIR under the prefix /usr and checks that every file is where
# GNUInstallDirs puts it, that desktop-file-validate and appstreamcli accept the menu entries and
# the metainfo, that each entry names an installed program and icon, that the installed
# programs answer --version and --help without a display, that each program's manual page
# renders with its name line and every option of its --help, that the reader's systemd units
# pass systemd-analyze verify and its sysusers.d entry makes the user the service runs as, and
# that the copyright and changelog are in Debian's formats, and that a page is made of a program
# in a folder whose name holds a space.
# install_tree_test.sh BUILD BINDIR DATADIR MANDIR APPSTREAM_ID UDEV_RULES_DIR UNIT_DIR
#                      SYSUSERS_DIR VERSION PROGRAMS WINDOW_PROGRAMS SOURCE
# (PROGRAMS and WINDOW_PROGRAMS comma-separated)
set -euo pipefail
build=$1 bindir=$2 datadir=$3 mandir=$4 appstream_id=$5 udev_dir=$6 unit_dir=$7 sysusers_dir=$8
project_version=$9
IFS=, read -r -a programs <<<"${10}"
IFS=, read -r -a windows <<<"${11}"
source=${12}

stage=$(mktemp -d)
work=$(mktemp -d)
trap 'rm -rf "$stage" "$work"' EXIT
DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null
root="$stage/usr"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

expected=()
for p in "${programs[@]}"; do expected+=("$bindir/$p"); done
for w in "${windows[@]}"; do
  expected+=("$datadir/applications/$w.desktop" "$datadir/icons/hicolor/scalable/apps/$w.svg")
done
for p in "${programs[@]}"; do expected+=("$mandir/man1/$p.1.gz"); done
doc="$datadir/doc/vq530-tools"
expected+=("$datadir/metainfo/$appstream_id.metainfo.xml" "$udev_dir/77-vq530-modemmanager.rules"
           "$doc/README.md" "$doc/copyright" "$doc/changelog.gz")
reader=0
for p in "${programs[@]}"; do [ "$p" = vq530read ] && reader=1; done
if ((reader)); then
  expected+=("$unit_dir/vq530read@.service" "$unit_dir/vq530read@.timer"
             "$sysusers_dir/vq530.conf" "$doc/examples/com5.conf.example")
fi

# Exactly the expected files, nothing more and nothing missing.
diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$root" && find . -type f | sed 's|^\./||' | sort) ||
  fail "installed files differ from the expected ones (< expected, > installed)"

for p in "${programs[@]}"; do
  [ -x "$root/$bindir/$p" ] || fail "$bindir/$p is not executable"
done

desktop-file-validate "$root/$datadir"/applications/*.desktop || fail "desktop-file-validate"
# Pedantic: not even a hint, such as an id that is no reverse-DNS name.
if ! appstreamcli validate --pedantic --no-net "$root/$datadir/metainfo/$appstream_id.metainfo.xml" \
  >"$work/appstream.log" 2>&1 || grep -q '^[EWIP]: ' "$work/appstream.log"; then
  cat "$work/appstream.log"
  fail "appstreamcli validate --pedantic"
fi

for w in "${windows[@]}"; do
  entry="$root/$datadir/applications/$w.desktop"
  exec_line=$(sed -n 's/^Exec=//p' "$entry")
  [ "${exec_line%% *}" = "$w" ] || fail "$w.desktop runs '$exec_line'"
  [ "$(sed -n 's/^Icon=//p' "$entry")" = "$w" ] || fail "$w.desktop has another icon"
  grep -q "<launchable type=\"desktop-id\">$w.desktop</launchable>" \
    "$root/$datadir/metainfo/$appstream_id.metainfo.xml" || fail "metainfo does not launch $w"
  grep -q '<svg' "$root/$datadir/icons/hicolor/scalable/apps/$w.svg" || fail "$w.svg is no SVG"
done

# The installed programs run, with no display to reach.
for p in "${programs[@]}"; do
  version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/$bindir/$p" --version) ||
    fail "$p --version exits with $?"
  case "$version" in
    "$p (VQ530 tools) "*) ;;
    *) fail "$p --version says: $version" ;;
  esac
done

# Each manual page: valid groff without warnings, its name line from packaging/man (not
# help2man's stand-in), the package and version of --version in its footer, and every option
# that --help lists.
for p in "${programs[@]}"; do
  page="$root/$mandir/man1/$p.1.gz"
  [ -f "$page" ] || continue
  gzip -dc "$page" >"$work/$p.1" || { fail "$p.1.gz is no gzip file"; continue; }
  if ! groff -man -Tutf8 -ww -z "$work/$p.1" 2>"$work/groff.log" || [ -s "$work/groff.log" ]; then
    cat "$work/groff.log"
    fail "groff warns about $p.1"
  fi
  # Into a pipe, man gives plain text; in the C locale, ASCII hyphens.
  rendered=$(MANWIDTH=200 LC_ALL=C man -l "$page" 2>/dev/null) || fail "man -l $p.1.gz"
  name_line=$(awk '/^NAME$/ { getline; sub(/^ +/, ""); print; exit }' <<<"$rendered")
  case "$name_line" in
    "$p - manual page for"* | "") fail "$p.1 has no name line of its own: '$name_line'" ;;
    "$p - "?*) ;;
    *) fail "$p.1 names '$name_line'" ;;
  esac
  for section in SYNOPSIS DESCRIPTION OPTIONS COPYRIGHT "SEE ALSO"; do
    grep -qx "$section" <<<"$rendered" || fail "$p.1 has no $section section"
  done
  first=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/$bindir/$p" --version | head -n1)
  footer="${first#"$p ("}"
  footer="${footer/) / }" # "flowarc (VQ530 tools) 1.1.0" -> "VQ530 tools 1.1.0"
  grep -q "^\.TH ${p^^} \"1\" \"[^\"]*\" \"$footer\"" "$work/$p.1" ||
    fail "$p.1 is not of '$footer': $(grep '^\.TH' "$work/$p.1")"
  while read -r option; do
    grep -qF -e "$option" <<<"$rendered" || fail "$p.1 lacks $option of its --help"
  done < <(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/$bindir/$p" --help |
           sed -n 's/^  \(-[[:alnum:]], \)\{0,1\}\(--[[:alnum:]-]*\).*/\2/p')
  # The lists of the values an option takes (the simulator's KIND: and OUTCOME:) are each a
  # paragraph of their own, not run into the one before.
  while read -r list; do
    grep -qE "^ +$list: " <<<"$rendered" || fail "$p.1 runs its $list: list into the text before"
  done < <(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/$bindir/$p" --help |
           sed -n 's/^\([A-Z][A-Z]*\): .*/\1/p')
done

# A build tree under a folder with a space in its name makes its pages too (help2man runs the
# program through the shell).
mkdir "$work/a folder"
cp "$root/$bindir/vq530sim" "$work/a folder/"
if QT_QPA_PLATFORM=offscreen "$source/packaging/man/make_page.sh" "$work/a folder/vq530sim" \
  "$source/packaging/man/vq530sim.h2m" "$work/a folder/vq530sim.1.gz" >"$work/spaced.log" 2>&1; then
  gzip -dc "$work/a folder/vq530sim.1.gz" | grep -q '^vq530sim \\- simulate' ||
    fail "the page of a program in a folder with a space has no name line of its own"
else
  fail "no page of a program in a folder with a space: $(cat "$work/spaced.log")"
fi

# The units as the package installs them, with the program from this tree in ExecStart, since
# systemd-analyze verify wants the command to exist.
if ((reader)); then
  service="$root/$unit_dir/vq530read@.service"
  user=$(sed -n 's/^User=//p' "$service")
  [ "$user" = vq530 ] || fail "the service runs as '$user', not vq530"
  # Installed under another prefix, the service starts the reader of that prefix.
  DESTDIR="$work/opt-stage" cmake --install "$build" --prefix /opt/vq530 >/dev/null
  grep -q "^ExecStart=/opt/vq530/$bindir/vq530read " \
    "$work/opt-stage/opt/vq530/$unit_dir/vq530read@.service" ||
    fail "installed under /opt/vq530, the service does not start /opt/vq530/$bindir/vq530read"
  if command -v systemd-analyze >/dev/null; then
    mkdir "$work/units"
    for unit in "$root/$unit_dir"/vq530read@.*; do
      sed "s|^ExecStart=/usr/bin/|ExecStart=$root/$bindir/|" "$unit" >"$work/units/$(basename "$unit")"
    done
    grep -q "^ExecStart=$root/$bindir/vq530read " "$work/units/vq530read@.service" ||
      fail "the service does not start /usr/bin/vq530read"
    if ! systemd-analyze verify "$work/units/vq530read@com5.service" \
      "$work/units/vq530read@com5.timer" >"$work/verify.log" 2>&1 ||
      grep -q 'vq530read@' "$work/verify.log"; then
      cat "$work/verify.log"
      fail "systemd-analyze verify of the units"
    fi
    # Under a prefix whose path holds a space or a %, which systemd would split or expand,
    # the service still starts that prefix's reader.
    spaced="$work/tools %i"
    cmake --install "$build" --prefix "$spaced" >/dev/null
    if ! systemd-analyze verify "$spaced/$unit_dir/vq530read@com5.service" \
      >"$work/verify-spaced.log" 2>&1 || grep -q 'vq530read@' "$work/verify-spaced.log"; then
      cat "$work/verify-spaced.log"
      fail "installed under '$spaced', the service does not start its reader"
    fi
  else
    echo "SKIP: no systemd-analyze (Debian package systemd): the units are not verified"
  fi
  # The entry, applied to a copy of this system's users, makes the service's user in dialout.
  if command -v systemd-sysusers >/dev/null; then
    mkdir -p "$work/sysroot/etc"
    cp /etc/passwd /etc/group "$work/sysroot/etc/"
    systemd-sysusers --root="$work/sysroot" "$root/$sysusers_dir/vq530.conf" >/dev/null 2>&1 ||
      fail "systemd-sysusers refuses vq530.conf"
    grep -q "^$user:x:[0-9]*:[0-9]*:[^:]*:[^:]*:/usr/sbin/nologin$" "$work/sysroot/etc/passwd" ||
      fail "vq530.conf makes no user $user that cannot log in"
    grep -Eq "^dialout:x:[0-9]+:(.*,)?$user(,.*)?$" "$work/sysroot/etc/group" ||
      fail "vq530.conf does not put $user in dialout"
  else
    echo "SKIP: no systemd-sysusers (Debian package systemd): the sysusers.d entry is not applied"
  fi
fi

# copyright in the machine-readable format: the format line, a Files: * paragraph, and a
# License paragraph for every short name a Files paragraph uses.
copyright="$root/$doc/copyright"
head -n1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright does not start with the format line"
grep -qx 'Files: \*' "$copyright" || fail "copyright has no Files: * paragraph"
while read -r license; do
  awk -v name="$license" 'BEGIN { RS = ""; found = 0 }
    $0 ~ "^License: " name "\n" && $0 !~ /(^|\n)Files:/ { found = 1 } END { exit !found }' \
    "$copyright" || fail "copyright has no text for the license $license"
done < <(awk 'BEGIN { RS = "" } /(^|\n)Files:/ { if (match($0, /License: [^\n]+/))
  print substr($0, RSTART + 9, RLENGTH - 9) }' "$copyright" | sort -u)

# changelog.gz: Debian's changelog format, its newest entry of this version.
gzip -dc "$root/$doc/changelog.gz" >"$work/changelog" || fail "changelog.gz is no gzip file"
head -n1 "$work/changelog" | grep -qx "vq530-tools ($project_version) [a-z]*; urgency=[a-z]*" ||
  fail "the changelog's newest entry is not vq530-tools $project_version: $(head -n1 "$work/changelog")"
if command -v dpkg-parsechangelog >/dev/null; then
  [ "$(dpkg-parsechangelog -l "$work/changelog" -S Version 2>&1)" = "$project_version" ] ||
    fail "dpkg-parsechangelog: $(dpkg-parsechangelog -l "$work/changelog" -S Version 2>&1)"
fi

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "install tree: ${#expected[@]} files in place, entries and pages valid, programs answer --version"
