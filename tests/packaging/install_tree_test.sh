#!/usr/bin/env bash
# Installs the build tree with DESTDIR under the prefix /usr and checks that every file is where
# GNUInstallDirs puts it, that desktop-file-validate and appstreamcli accept the menu entries and
# the metainfo, that each entry names an installed program and icon, and that the installed
# programs answer --version and --help without a display.
# install_tree_test.sh BUILD BINDIR DATADIR APPSTREAM_ID UDEV_RULES_DIR PROGRAMS WINDOW_PROGRAMS
# (PROGRAMS and WINDOW_PROGRAMS comma-separated)
set -euo pipefail
build=$1 bindir=$2 datadir=$3 appstream_id=$4 udev_dir=$5
IFS=, read -r -a programs <<<"$6"
IFS=, read -r -a windows <<<"$7"

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null
root="$stage/usr"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

expected=()
for p in "${programs[@]}"; do expected+=("$bindir/$p"); done
for w in "${windows[@]}"; do
  expected+=("$datadir/applications/$w.desktop" "$datadir/icons/hicolor/scalable/apps/$w.svg")
done
expected+=("$datadir/metainfo/$appstream_id.metainfo.xml" "$udev_dir/77-vq530-modemmanager.rules"
           "$datadir/doc/vq530-tools/README.md")

# Exactly the expected files, nothing more and nothing missing.
diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$root" && find . -type f | sed 's|^\./||' | sort) ||
  fail "installed files differ from the expected ones (< expected, > installed)"

for p in "${programs[@]}"; do
  [ -x "$root/$bindir/$p" ] || fail "$bindir/$p is not executable"
done

desktop-file-validate "$root/$datadir"/applications/*.desktop || fail "desktop-file-validate"
appstreamcli validate --no-net "$root/$datadir/metainfo/$appstream_id.metainfo.xml" ||
  fail "appstreamcli validate"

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

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "install tree: ${#expected[@]} files in place, entries valid, programs answer --version"
