#!/usr/bin/env bash
# Builds and runs the game: a window where there is a display, headless otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --parallel "$(nproc)" --target brindlemoor
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/brindlemoor "$@"
else
  echo "run: no display found, running headless for 10 seconds"
  exec build/brindlemoor --headless --seconds 10 "$@"
fi
