#!/usr/bin/env bash
# Configures and builds the second build folder, build-asan: the whole suite with
# AddressSanitizer and UndefinedBehaviorSanitizer (the default compiler). Arguments name targets
# to build (default: all).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f build-asan/CMakeCache.txt ]; then
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINDLEMOOR_WERROR=ON \
        -DBRINDLEMOOR_SANITIZE=ON -DBRINDLEMOOR_BENCH=OFF
fi
cmake --build build-asan --parallel "${BM_JOBS:-$(nproc)}" ${1:+--target "$@"}
