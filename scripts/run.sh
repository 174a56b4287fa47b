#!/usr/bin/env bash
# Builds and runs the game: a window where there is a display, headless otherwise. The game's web
# server (remote configuration, cloud backup) is started beside it on a free loopback port and
# stopped when the game ends; its data stays in the user's data folder. A --server flag of your
# own points the game elsewhere and starts no server.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --parallel "$(nproc)" --target brindlemoor brindlemoor-server

game_flags=()
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  # The flags take each option once: add only what the caller did not give.
  has() { local f=$1; shift; for a in "$@"; do [ "$a" = "$f" ] && return 0; done; return 1; }
  has --headless "$@" || game_flags+=(--headless)
  if has --seconds "$@" || has --frames "$@"; then
    echo "run: no display found, running headless"
  else
    echo "run: no display found, running headless for 10 seconds"
    game_flags+=(--seconds 10)
  fi
fi

own_server=1
for a in "$@"; do
  case "$a" in --server | --help | -h) own_server=0 ;; esac
done

if [ "$own_server" = 1 ]; then
  data="${XDG_DATA_HOME:-$HOME/.local/share}/brindlemoor/server"
  . scripts/game_server.sh
  start_game_server build/server/brindlemoor-server res/dat/cfgex.jsn "$data" "$data/server.log"
  trap 'kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true' EXIT
  if [ -z "$url" ]; then
    echo "run: the game's server did not start (see $data/server.log); playing without it" >&2
  else
    echo "run: game server at $url (log: $data/server.log)"
    game_flags+=(--server "$url")
  fi
fi

status=0
build/brindlemoor "${game_flags[@]}" "$@" || status=$?
exit "$status"
