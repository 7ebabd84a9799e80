#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, runs every test, then builds and runs
# the tests again under AddressSanitizer and UndefinedBehaviorSanitizer, and checks the format.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh

echo "== format check"
files=$(git ls-files '*.cpp' '*.h' 2>/dev/null || find . -name '*.cpp' -o -name '*.h')
clang-format --dry-run --Werror $files

export QT_QPA_PLATFORM=offscreen
echo "== build and test"
scripts/build.sh "$root/build" -DVQ_WERROR=ON
# Tests labelled rerun are second runs of cases above, kept for scripts/reliability.sh.
ctest --test-dir "$root/build" --output-on-failure -j2 -LE rerun

echo "== build and test under ASan + UBSan"
scripts/build.sh "$root/build-asan" -DVQ_WERROR=ON -DVQ_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp:print_suppressions=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$root/build-asan" --output-on-failure -j2 -LE 'soak|gsm_call|rerun' # these run once, above
