#!/bin/sh
# Makes the gzip'd manual page of a program from its --help and --version with help2man:
#   make_page.sh PROGRAM INCLUDE OUTPUT.1.gz
# INCLUDE (help2man --include) holds the name line and more description. The lines of --version
# after the first (the terms of use) become the COPYRIGHT section, as help2man does only for
# text that starts with "Copyright". HELP2MAN names the help2man to run, if not the one on PATH.
set -eu
program=$1 include=$2 output=$3
page=${output%.gz}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$program" --version >"$work/version"
{
    echo '[COPYRIGHT]'
    # As roff text: backslashes, hyphens and a leading dot or quote kept literal.
    tail -n +2 "$work/version" | sed '/^$/d; s/\\/\\e/g; s/-/\\-/g; s/^[.'"'"']/\\\&&/'
} >"$work/copyright.h2m"
# help2man runs the program through the shell unquoted, so a folder with a space in its name
# would split it: it runs it from its own folder, as ./NAME.
include=$(realpath "$include") page=$(realpath -m "$page")
cd "$(dirname "$program")"
"${HELP2MAN:-help2man}" --no-info --section=1 --version-string="$(head -n 1 "$work/version")" \
    --include="$include" --include="$work/copyright.h2m" --output="$page" "./$(basename "$program")"
gzip -9nf "$page"
