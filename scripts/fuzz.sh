#!/usr/bin/env bash
# The libFuzzer targets, built with the sanitizers in build-asan (scripts/sanitize_build.sh).
#   scripts/fuzz.sh TARGET SECONDS   runs one target that long (for example fuzz_layout 600);
#                                    new inputs go to build-asan/tests/fuzz/TARGET_found, a crash
#                                    leaves its input beside them and ends the run non-zero
#   scripts/fuzz.sh                  lists the targets
# CI runs each target for a short fixed number of executions over the committed corpus as a
# ctest test of build-asan (scripts/test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
targets=$(cd tests/fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//')
if [ $# -lt 1 ]; then
    echo "usage: scripts/fuzz.sh TARGET [SECONDS]"
    echo "targets:" $targets
    exit 2
fi
target=$1
seconds=${2:-60}
if ! grep -qx -- "$target" <<<"$targets"; then
    echo "fuzz.sh: no target $target (targets: $(echo $targets))" >&2
    exit 2
fi
scripts/sanitize_build.sh "$target"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
found="build-asan/tests/fuzz/${target}_found"
mkdir -p "$found"
exec "build-asan/tests/fuzz/$target" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="build-asan/tests/fuzz/$target-" "$found" "tests/fuzz/corpus/$target"
