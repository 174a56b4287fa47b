#!/usr/bin/env bash
# The executable's flags as a user types them: sizing lines, usage errors, a headless screenshot.
set -u
bin="$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
check() { # name, expected substring, command...
    local name=$1 want=$2
    shift 2
    out=$("$@" 2>&1)
    if [[ "$out" != *"$want"* ]]; then
        echo "FAIL $name: wanted '$want' in: $out"
        fail=1
    fi
}
tab=$'\t'
check sizing-1080 "screenScale${tab}320${tab}568.88888888889${tab}0.2962962962963" \
    "$bin" --headless --device-size 1080x1920 --frames 1 --data-dir "$tmp/a"
check sizing-xs "screenScale${tab}320${tab}640${tab}" "$bin" --headless --device-size 1125x2436 --frames 1 --data-dir "$tmp/a"
check sizing-wide "screenScale${tab}1009.7777777778${tab}568" "$bin" --headless --device-size 1920x1080 --frames 1 --data-dir "$tmp/a"
# The missing-resources line only when they are missing: the build tree's res/ is a folder, which
# a check for files alone would call missing.
out=$("$bin" --headless --frames 1 --data-dir "$tmp/a" 2>&1)
[[ "$out" != *"no resources in"* ]] || { echo "FAIL resources found yet called missing: $out"; fail=1; }
mkdir -p "$tmp/empty"
out=$("$bin" --headless --frames 1 --data-dir "$tmp/a" --resource-dir "$tmp/empty" 2>&1)
[[ "$out" == *"no resources in $tmp/empty (see --resource-dir)"* ]] || { echo "FAIL no missing-resources line: $out"; fail=1; }
"$bin" --no-such-flag >/dev/null 2>&1
[ $? -eq 2 ] || { echo "FAIL unknown flag must exit 2"; fail=1; }
check help "--screenshot FILE" "$bin" --help
"$bin" --headless --scene demo_platform --frames 2 --data-dir "$tmp/a" --screenshot "$tmp/shot.png" >/dev/null 2>&1 ||
    { echo "FAIL demo run"; fail=1; }
[ "$(head -c 8 "$tmp/shot.png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || { echo "FAIL screenshot is not a PNG"; fail=1; }
out=$("$bin" --headless --scene demo_platform --frames 3 --data-dir "$tmp/a" --screenshot "$tmp/shot.png/inside.png" 2>&1)
rc=$?
[ $rc -ne 0 ] || { echo "FAIL a screenshot that cannot be written must fail the run"; fail=1; }
[[ "$out" == *"screenshot: could not write $tmp/shot.png/inside.png"* ]] || { echo "FAIL no screenshot error line: $out"; fail=1; }
# Screenshot size: the device's pixels by default, or a chosen scale of the content area.
pngsize() { od -An -tu1 -j16 -N8 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8}'; }
for c in "device 1080x1920" "1 320x569" "2 640x1138"; do
    set -- $c
    "$bin" --headless --device-size 1080x1920 --scene demo_platform --frames 2 --data-dir "$tmp/a" \
        --screenshot-scale "$1" --screenshot "$tmp/scaled.png" >/dev/null 2>&1 || { echo "FAIL scale $1 run"; fail=1; }
    [ "$(pngsize "$tmp/scaled.png")" = "$2" ] || { echo "FAIL scale $1: $(pngsize "$tmp/scaled.png"), want $2"; fail=1; }
done
"$bin" --headless --screenshot-scale 0 >/dev/null 2>&1
[ $? -eq 2 ] || { echo "FAIL --screenshot-scale 0 must be a usage error"; fail=1; }
exit $fail
