#!/usr/bin/env bash
# Resident memory of the window backend while the game plays itself under Xvfb against a game
# server of its own: VmRSS, anonymous and file-backed, sampled every 15 s, printed per minute with
# the median and maximum from minute 5 on, where the level should be flat.
#   scripts/window_memory.sh [--build DIR] [--minutes N] [--renderer auto|software|accelerated]
# Default 30 minutes. Needs xvfb-run; the samples and a copy of /proc/PID/smaps at minute 5 stay in
# the printed folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build minutes=30 renderer=auto
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --minutes) minutes=$2; shift 2 ;;
    --renderer) renderer=$2; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--minutes N] [--renderer auto|software|accelerated]" >&2; exit 2 ;;
  esac
done
case "$minutes" in '' | *[!0-9]*) echo "window_memory: --minutes takes a whole number" >&2; exit 2 ;; esac
command -v xvfb-run >/dev/null || { echo "window_memory: xvfb-run is needed" >&2; exit 1; }
out=$(mktemp -d "${TMPDIR:-/tmp}/bm_window_memory.XXXXXX")
mkdir -p "$out/server" "$out/data"
game=""
. scripts/game_server.sh
start_game_server "$build/server/brindlemoor-server" res/dat/cfgex.jsn "$out/server" "$out/server.log"
server=$server_pid
trap 'kill "$server" 2>/dev/null || true; [ -n "$game" ] && kill "$game" 2>/dev/null || true' EXIT
[ -n "$url" ] || { echo "window_memory: the server did not start (see $out/server.log)" >&2; exit 1; }
seconds=$((minutes * 60 + 30))
# The shell writes its pid and becomes the game, so the samples follow the game itself.
xvfb-run -a -s "-screen 0 1280x1024x24" sh -c 'echo $$ >"$1/pid"; shift; exec "$@"' sh "$out" \
  "$build/brindlemoor" --renderer "$renderer" --autoplay mixed --seed 5 --seconds "$seconds" \
  --server "$url" --data-dir "$out/data" >"$out/game.out" 2>"$out/game.err" &
for _ in $(seq 100); do [ -s "$out/pid" ] && break; sleep 0.1; done
game=$(cat "$out/pid")
echo "window_memory: $minutes minutes, samples in $out" >&2
printf 't\tVmRSS\tRssAnon\tRssFile\n' >"$out/samples.tsv"
t=0
while kill -0 "$game" 2>/dev/null; do
  row=$(awk '/^VmRSS|^RssAnon|^RssFile/{printf "\t%s", $2}' "/proc/$game/status" 2>/dev/null || true)
  [ -n "$row" ] && printf '%s%s\n' "$t" "$row" >>"$out/samples.tsv"
  [ "$t" = 300 ] && cp "/proc/$game/smaps" "$out/smaps_5min" 2>/dev/null || true
  sleep 15
  t=$((t + 15))
done
game=""
python3 - "$out/samples.tsv" "$minutes" <<'PY'
import statistics, sys
rows = [l.split("\t") for l in open(sys.argv[1]).read().splitlines()[1:]]
by = {int(r[0]): [int(v) / 1024 for v in r[1:4]] for r in rows if len(r) >= 4}
minutes = int(sys.argv[2])
print("minute  VmRSS  anon  file (MB)")
for m in sorted({1, *range(5, minutes + 1, 5), minutes}):
    if m * 60 in by:
        v = by[m * 60]
        print("%6d %6.1f %5.1f %5.1f" % (m, v[0], v[1], v[2]))
late = [v[0] for t, v in by.items() if 300 <= t <= minutes * 60]
if late:
    print("from minute 5: median %.1f, max %.1f MB" % (statistics.median(late), max(late)))
PY
