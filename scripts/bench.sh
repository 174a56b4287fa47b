#!/usr/bin/env bash
# Runs the performance benchmarks of a built tree and prints one table: figure, target, measured.
# Each figure is "min / median" over the repetitions (the machine may be shared: read the minimum
# as the cost, the median as what a loaded machine gives).
#   scripts/bench.sh [--build DIR] [--reps N] [--memory]
# --memory adds BM_BattleMemory (30 minutes of play per process: several minutes of wall time).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build reps=5 memory=0
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --reps) reps=$2; shift 2 ;;
    --memory) memory=1; shift ;;
    *) echo "usage: $0 [--build DIR] [--reps N] [--memory]" >&2; exit 2 ;;
  esac
done
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
gb() { # binary, filter, json file
  "$build/bench/$1" --benchmark_filter="$2" --benchmark_repetitions="$reps" \
    --benchmark_format=json >"$out/$3" 2>/dev/null
}
echo "running the benchmarks ($reps repetitions) ..." >&2
gb bench_battle 'BM_BattleFrame' frame.json
gb bench_startup '.' startup.json
gb bench_render 'BM_BattleSceneFrame|BM_EmptyFrame' render.json
for r in $(seq "$reps"); do "$build/bench/bench_questions" >"$out/questions.$r.txt"; done
"$build/bench/bench_text_memory" >"$out/textmem.txt" 2>/dev/null || true
[ "$memory" = 1 ] && "$build/bench/bench_battle" --benchmark_filter='BM_BattleMemory/0' \
  --benchmark_repetitions="$reps" --benchmark_format=json >"$out/memory.json" 2>/dev/null
python3 - "$out" "$reps" "$memory" <<'PY'
import glob, json, os, statistics, sys
out, reps, memory = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "1"

def runs(name, prefix):
    with open(os.path.join(out, name)) as f:
        data = json.load(f)
    return [b for b in data["benchmarks"] if b.get("run_type") == "iteration" and b["name"].startswith(prefix)]

def mm(values, fmt="%.3f"):
    if not values:
        return "not measured"
    return (fmt + " / " + fmt) % (min(values), statistics.median(values))

rows = []
frame = runs("frame.json", "BM_BattleFrame")
c = lambda rs, k: [r[k] for r in rs if k in r]
rows.append(("BM_BattleFrame p50 (ms, content size)", "<= 0.5", mm(c(frame, "p50_ms"))))
rows.append(("BM_BattleFrame p99 (ms, content size)", "<= 1.0", mm(c(frame, "p99_ms"))))
rows.append(("  of which the step (update) p50 / p99 (ms)", "reported", mm(c(frame, "update_p50_ms")) + " ; " + mm(c(frame, "update_p99_ms"))))
rows.append(("  of which the draw p50 / p99 (ms)", "reported", mm(c(frame, "draw_p50_ms")) + " ; " + mm(c(frame, "draw_p99_ms"))))
rows.append(("  scene-change (zoom) frames: draw mean / p50 (ms)", "reported", mm(c(frame, "change_draw_mean_ms")) + " ; " + mm(c(frame, "change_draw_p50_ms"))))
rows.append(("  bare blit of one content-size frame (ms)", "baseline", mm(c(frame, "bare_p50_ms"))))
rows.append(("  frame at 1080x1920 output p50 (ms)", "reported", mm(c(frame, "out1080_p50_ms"))))
rows.append(("  frame at 1080x1920 output p99 (ms)", "reported", mm(c(frame, "out1080_p99_ms"))))
render = runs("render.json", "BM_")
for arg, label in (("0", "content size"), ("1", "1080x1920")):
    rs = [r for r in render if r["name"].startswith("BM_BattleSceneFrame/" + arg)]
    rows.append(("battle scene draw only, %s (ms CPU)" % label, "reported", mm(c(rs, "cpu_time"))))
startup = runs("startup.json", "BM_HeadlessStartup")
rows.append(("start-up to the first splash frame (ms)", "reported", mm(c(startup, "real_time"), "%.1f")))
proc = runs("startup.json", "BM_HeadlessProcess")
rows.append(("whole process --headless --frames 1 (ms)", "<= 60", mm(c(proc, "real_time"), "%.1f")))
q = {}
for path in sorted(glob.glob(os.path.join(out, "questions.*.txt"))):
    for line in open(path):
        f = line.split()
        if len(f) >= 12 and f[0] == "B=1" and f[1] == "N=8":
            q.setdefault("p50", []).append(float(f[2]))
            q.setdefault("p99", []).append(float(f[3]))
            q.setdefault("x", []).append(float(f[10]))
rows.append(("getLetterQuestion p50 (us CPU, B=1 N=8)", "reported", mm(q.get("p50", []), "%.1f")))
rows.append(("getLetterQuestion p99 (us CPU, B=1 N=8)", "<= 150", mm(q.get("p99", []), "%.1f")))
rows.append(("  ORDER BY RANDOM() baseline / it, at p50", ">= 100x", mm(q.get("x", []), "%.1f")))
tm = [l.split() for l in open(os.path.join(out, "textmem.txt")) if l.startswith("all layouts")]
if tm:
    rows.append(("text pixels of all shipped layouts, first frame (MB)", "reported", "%.1f" % (float(tm[0][2]) / 1024)))
    rows.append(("  the same once drawn steadily (MB)", "reported", "%.1f" % (float(tm[0][3]) / 1024)))
if memory:
    mem = runs("memory.json", "BM_BattleMemory")
    for k, t in (("rss_1min_MB", "reported"), ("rss_10min_MB", "<= 64"), ("rss_30min_MB", "<= 64, flat")):
        rows.append(("headless RSS %s (MB)" % k.split("_")[1], t, mm(c(mem, k), "%.1f")))
else:
    rows.append(("headless RSS at 10 / 30 min (MB)", "<= 64, flat", "not run (--memory)"))
rows.append(("window RSS minute 5 to 30 under Xvfb (MB)", "<= 120, flat", "scripts/window_memory.sh (30 min)"))
w = max(len(r[0]) for r in rows)
print("%-*s  %-12s  %s" % (w, "figure", "target", "measured (min / median of %d)" % reps))
for r in rows:
    print("%-*s  %-12s  %s" % (w, r[0], r[1], r[2]))
PY
