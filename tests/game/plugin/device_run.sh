#!/usr/bin/env bash
# The advert check scene as a player's device runs it: the plug-in loaded from beside the
# executable, the three networks initialised, a rewarded advert watched to the end. Then the
# same without a plug-in, with every network failing to show, and in the desktop development
# environment.
set -u
bin="$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
run() { # data dir name, then extra flags
    local d=$1
    shift
    "$@" --headless --scene demo_advert --seconds 7 --data-dir "$tmp/$d" 2>&1
}
want() { # name, output, expected substring
    [[ "$2" == *"$3"* ]] || { echo "FAIL $1: wanted '$3' in:"; echo "$2"; fail=1; }
}
never() { # name, output, substring that must not appear
    [[ "$2" != *"$3"* ]] || { echo "FAIL $1: did not want '$3' in:"; echo "$2"; fail=1; }
}

out=$(run device "$bin" --environment device)
want device "$out" "demo_advert: plug-in loaded: yes"
for phase in chartboost vungle pangle; do
    want device "$out" "demo_advert: phase=$phase action=init result=true"
done
want device "$out" "demo_advert: asked for a rewarded advert: true"
want device "$out" "action=showRewarded result=true"
want device "$out" "demo_advert: reward received from"

out=$(BRINDLEMOOR_PLUGIN_TEST="chartboost:showfail|vungle:showfail|pangle:showfail" run failing "$bin" --environment device)
want failing "$out" "reason=show_failed"
never failing "$out" "reward received"

# Beside a copy of the executable there is no plug-in (nor resources: they are named): one error
# line, and no advert.
mkdir -p "$tmp/alone"
cp "$bin" "$tmp/alone/brindlemoor"
out=$(run alone "$tmp/alone/brindlemoor" --environment device --resource-dir "$(dirname "$bin")")
want missing "$out" "mgr_plugin: no plug-in: cannot load $tmp/alone/libbrindlemoor_plugin.so"
[ "$(grep -c 'mgr_plugin: no plug-in' <<<"$out")" = 1 ] || { echo "FAIL missing: not exactly one error line"; fail=1; }
want missing "$out" "demo_advert: asked for a rewarded advert: false"
never missing "$out" "reward received"

out=$(run simulator "$bin")
want simulator "$out" "demo_advert: plug-in loaded: no"
want simulator "$out" "demo_advert: reward received from chartboost"
never simulator "$out" "mgr_plugin: no plug-in"
exit $fail
