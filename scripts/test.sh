#!/usr/bin/env bash
# Configures, builds and runs every test (CI calls this through the README command); then the
# same suite again in a second build folder, build-asan, built by clang with AddressSanitizer and
# UndefinedBehaviorSanitizer: with it a two-minute headless autoplay battle and each libFuzzer
# target for a short fixed number of executions over its corpus. BM_SANITIZE=0 skips the second
# folder (a quick local run).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINDLEMOOR_WERROR=ON
cmake --build build --parallel "$(nproc)"
(cd build && ctest --output-on-failure --parallel "$(nproc)" --timeout 600)
[ "${BM_SANITIZE:-1}" = 1 ] || exit 0
scripts/sanitize_build.sh
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
(cd build-asan && ctest --output-on-failure --parallel "$(nproc)" --timeout 900)
