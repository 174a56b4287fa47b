#!/usr/bin/env bash
# Configures and builds the second build folder, build-asan: the whole suite and the libFuzzer
# targets with AddressSanitizer and UndefinedBehaviorSanitizer, compiled by clang 16 or newer
# (clang-16, else the newest clang-N installed; scripts/bootstrap.sh installs one). One folder
# serves both, so CI compiles the sanitized code once. Arguments name targets (default: all).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f build-asan/CMakeCache.txt ]; then
    cxx="" cc=""
    for v in 16 $(ls /usr/bin/clang++-* 2>/dev/null | sed -n 's|.*/clang++-\([0-9][0-9]*\)$|\1|p' | sort -rn); do
        if [ "$v" -ge 16 ] && command -v "clang++-$v" >/dev/null && command -v "clang-$v" >/dev/null; then
            cxx=$(command -v "clang++-$v") cc=$(command -v "clang-$v")
            break
        fi
    done
    if [ -z "$cxx" ]; then
        echo "sanitize_build.sh: clang 16 or newer is needed (scripts/bootstrap.sh installs it)" >&2
        exit 1
    fi
    CC=$cc CXX=$cxx cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINDLEMOOR_WERROR=ON \
        -DBRINDLEMOOR_SANITIZE=ON -DBRINDLEMOOR_FUZZ=ON -DBRINDLEMOOR_BENCH=OFF
fi
cmake --build build-asan --parallel "${BM_JOBS:-$(nproc)}" ${1:+--target "$@"}
