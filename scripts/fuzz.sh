#!/usr/bin/env bash
# The libFuzzer targets, built with clang 16 (and the sanitizers) in their own folder, build-fuzz.
#   scripts/fuzz.sh TARGET SECONDS   runs one target that long (for example fuzz_layout 600);
#                                    new inputs go to build-fuzz/tests/fuzz/TARGET_found, a crash
#                                    leaves its input beside them and ends the run non-zero
#   scripts/fuzz.sh --ci             builds every target and runs each for its short fixed
#                                    number of executions over the committed corpus (CI)
#   scripts/fuzz.sh                  lists the targets
set -euo pipefail
cd "$(dirname "$0")/.."
targets=$(cd tests/fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//')
if [ $# -lt 1 ]; then
    echo "usage: scripts/fuzz.sh TARGET [SECONDS] | --ci"
    echo "targets:" $targets
    exit 2
fi
cxx=$(command -v clang++-16 || command -v clang++ || true)
cc=$(command -v clang-16 || command -v clang || true)
if [ -z "$cxx" ] || [ -z "$cc" ]; then
    echo "fuzz.sh: clang 16 or newer is needed (scripts/bootstrap.sh installs clang-16)" >&2
    exit 1
fi
if [ ! -f build-fuzz/CMakeCache.txt ]; then
    CC=$cc CXX=$cxx cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINDLEMOOR_WERROR=ON \
        -DBRINDLEMOOR_SANITIZE=ON -DBRINDLEMOOR_FUZZ=ON -DBRINDLEMOOR_BENCH=OFF
fi
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
jobs="${BM_JOBS:-$(nproc)}"
if [ "$1" = --ci ]; then
    # Only the targets and the libraries below them: the test executables are built elsewhere.
    cmake --build build-fuzz --parallel "$jobs" --target $targets
    cd build-fuzz && exec ctest -R '^fuzz_' --output-on-failure --parallel "$jobs" --timeout 900
fi
target=$1
seconds=${2:-60}
if ! grep -qx "$target" <<<"$targets"; then
    echo "fuzz.sh: no target $target (targets: $(echo $targets))" >&2
    exit 2
fi
cmake --build build-fuzz --parallel "$jobs" --target "$target"
found="build-fuzz/tests/fuzz/${target}_found"
mkdir -p "$found"
exec "build-fuzz/tests/fuzz/$target" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="build-fuzz/tests/fuzz/$target-" "$found" "tests/fuzz/corpus/$target"
