#!/usr/bin/env bash
# Runs one libFuzzer target for a while: scripts/fuzz.sh TARGET SECONDS (for example
# scripts/fuzz.sh fuzz_layout 600). Builds the sanitizer folder build-san with clang first. New
# inputs go to build-san/tests/fuzz/TARGET_found; a crash leaves its input beside them and ends
# the run non-zero. Without arguments it lists the targets.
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
if ! grep -qx "$target" <<<"$targets"; then
    echo "fuzz.sh: no target $target (targets: $(echo $targets))" >&2
    exit 2
fi
scripts/sanitize_build.sh "$target"
found="build-san/tests/fuzz/${target}_found"
mkdir -p "$found"
"build-san/tests/fuzz/$target" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="build-san/tests/fuzz/$target-" "$found" "tests/fuzz/corpus/$target"
