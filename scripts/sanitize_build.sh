#!/usr/bin/env bash
# Configures and builds the second build folder, build-san: clang with AddressSanitizer and
# UndefinedBehaviorSanitizer for everything, plus the libFuzzer targets. Arguments name targets to
# build (default: all).
set -euo pipefail
cd "$(dirname "$0")/.."
cxx=$(command -v clang++-16 || command -v clang++ || true)
cc=$(command -v clang-16 || command -v clang || true)
if [ -z "$cxx" ] || [ -z "$cc" ]; then
    echo "sanitize_build.sh: clang 16 or newer is needed (scripts/bootstrap.sh installs clang-16)" >&2
    exit 1
fi
if [ ! -f build-san/CMakeCache.txt ]; then
    CC=$cc CXX=$cxx cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINDLEMOOR_WERROR=ON \
        -DBRINDLEMOOR_SANITIZE=ON -DBRINDLEMOOR_FUZZ=ON -DBRINDLEMOOR_BENCH=OFF
fi
cmake --build build-san --parallel "${BM_JOBS:-$(nproc)}" ${1:+--target "$@"}
