#!/usr/bin/env bash
# The whole game as a device runs it: the real plug-in loaded from beside the executable (its house
# adverts), the game's own server process on loopback, the player's driver tapping the screens'
# buttons, and the story read from the trace alone. First launch: policy, five runs spending the
# five units, the energy box's advert for a sixth run, its revival and its second defeat, back to
# the main menu, the completed achievements reported to the plug-in's leaderboard. Second launch
# over the same data: acceptance, energy and achievements kept.
set -u
bin="$1" server="$2" cfg="$3"
tmp=$(mktemp -d)
server_pid=""
trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null; rm -rf "$tmp"' EXIT
fail=0

. "$(dirname "$0")/../../../scripts/game_server.sh"
start_game_server "$server" "$cfg" "$tmp/server" "$tmp/server.log"
[ -n "$url" ] || { echo "FAIL the server did not start:"; cat "$tmp/server.log"; exit 1; }

game() { # trace file, then flags
    local out=$1
    shift
    # As an iOS device, whose leaderboard service takes the achievements' progress.
    "$bin" --headless --environment device --platform ios --server "$url" --data-dir "$tmp/data" --trace --seed 5 \
        "$@" >"$tmp/raw" 2>&1
    local rc=$?
    grep -E '^(screen|run|energy|achievement|achievements|plugin|menu): ' "$tmp/raw" >"$out"
    return $rc
}

game "$tmp/first" --autoplay mixed --seconds 1500 || { echo "FAIL first launch exited non-zero"; fail=1; }
grep -q '^plugin: phase:chartboost|action:init|result:true' "$tmp/first" || { echo "FAIL the plug-in did not start its networks"; fail=1; }
# The story, step by step; the state reached is printed.
state=$(awk '
    s == 0 && /^screen: overlay pop_policy/ { s = 1; next }
    s == 0 && /^run: level/ { print "a run before the policy"; exit }
    s == 1 && /^energy: 5 -> 4$/ { s = 2; next }
    s == 2 && /^energy: 4 -> 3$/ { s = 3; next }
    s == 3 && /^energy: 3 -> 2$/ { s = 4; next }
    s == 4 && /^energy: 2 -> 1$/ { s = 5; next }
    s == 5 && /^energy: 1 -> 0$/ { s = 6; next }
    s >= 2 && s <= 6 && /^energy: .* -> / { print "unexpected " $0; exit }
    s == 6 && /^screen: msgbox pop_msgbox_energy/ { s = 7; next }
    s == 7 && /^plugin: .*action:earnReward/ { s = 8; next }
    s == 8 && /^run: level 1$/ { s = 9; next }
    s >= 7 && /^energy: / { print "the rewarded run spent energy: " $0; exit }
    s == 9 && /^screen: overlay pop_defeat/ { s = 10; next }
    s == 10 && /^plugin: .*action:earnReward/ { s = 11; next }
    s == 11 && /^screen: overlay pop_defeat/ { s = 12; next }
    s == 12 && /^screen: scene scn_mainmenu/ { s = 13; print "done"; exit }
    END { if (s != 13) print "stopped at step " s }
' "$tmp/first")
[ "$state" = done ] || { echo "FAIL first launch: $state"; tail -40 "$tmp/first"; fail=1; }
completed=$(sed -n 's/^achievement: \(.*\) completed$/\1/p' "$tmp/first")
[ -n "$completed" ] || { echo "FAIL no achievement completed"; fail=1; }
# Each completed one reached the plug-in's leaderboard record as done.
unreported=$(python3 -c 'import json, sys
a = json.load(open(sys.argv[1])).get("achievements", {})
print(" ".join(i for i in sys.argv[2:] if a.get(i) != 1))' "$tmp/data/documents/leaderboard.json" $completed 2>&1)
[ -z "$unreported" ] || { echo "FAIL not reported as done through the plug-in: $unreported"; fail=1; }

# Second launch, the menu walk: the main menu comes up without the policy (its first step is a tap
# that opens it), the energy is still 0, and the list shows every achievement completed before.
game "$tmp/second" --autoplay menu --seconds 300 || { echo "FAIL second launch exited non-zero"; fail=1; }
grep -q '^menu: 1/[0-9]* scn_mainmenu btnPolicy$' "$tmp/second" || { echo "FAIL the policy opened by itself again"; fail=1; }
[ "$(grep -m1 '^energy: ' "$tmp/second")" = "energy: 0" ] || { echo "FAIL energy not kept: $(grep -m1 '^energy: ' "$tmp/second")"; fail=1; }
grep -q '^menu: every screen walked$' "$tmp/second" || { echo "FAIL the menu walk did not end"; fail=1; }
listed=$(grep -m1 '^achievements: listed' "$tmp/second")
for id in $completed; do
    [[ " $listed " == *" $id* "* ]] || { echo "FAIL $id completed in the first launch, not listed as such: $listed"; fail=1; }
done
[ $fail = 0 ] && echo "ok: $(grep -c '^run: level' "$tmp/first") levels played; completed: $(echo $completed)"
exit $fail
