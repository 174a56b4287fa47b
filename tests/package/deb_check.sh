#!/usr/bin/env bash
# The game as a user gets it: the Debian package is made, unpacked into an empty root (not
# installed), and its game runs headless from an unrelated directory for a few frames.
set -u
build="$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
(cd "$build" && cpack -G DEB -B "$tmp/pkg" >"$tmp/cpack.log" 2>&1) || { cat "$tmp/cpack.log"; exit 1; }
deb=$(ls "$tmp"/pkg/brindlemoor_*.deb 2>/dev/null | head -n1)
[ -n "$deb" ] || { echo "FAIL no game package"; exit 1; }
for dep in libsdl2-2.0-0 libcurl4 libsdl2-mixer-2.0-0 libssl3; do
    dpkg-deb -f "$deb" Depends | grep -q "$dep" || { echo "FAIL the $dep dependency is not declared"; fail=1; }
done
dpkg-deb -x "$deb" "$tmp/root"
for f in usr/bin/brindlemoor usr/bin/brindlemoor-dict usr/share/brindlemoor/res/db/db.db \
    usr/lib/brindlemoor/libbrindlemoor_plugin.so \
    usr/share/applications/brindlemoor.desktop usr/share/icons/hicolor/48x48/apps/brindlemoor.png; do
    [ -e "$tmp/root/$f" ] || { echo "FAIL $f is not in the package"; fail=1; }
done
# Run from an unrelated directory: the game finds its resources from where it is installed.
mkdir -p "$tmp/elsewhere"
cd "$tmp/elsewhere"
out=$("$tmp/root/usr/bin/brindlemoor" --headless --frames 5 --data-dir "$tmp/data" \
    --screenshot "$tmp/shot.png" 2>&1) || { echo "FAIL the unpacked game did not start: $out"; fail=1; }
[ -s "$tmp/shot.png" ] || { echo "FAIL no screenshot from the unpacked game"; fail=1; }
case "$out" in *"$build"* | *"/res/"*"missing"*) echo "FAIL it looked outside its root: $out"; fail=1 ;; esac
PATH="$tmp/root/usr/bin:$PATH" brindlemoor --version | grep -q "^brindlemoor [0-9]" || { echo "FAIL --version"; fail=1; }
PATH="$tmp/root/usr/bin:$PATH" brindlemoor-dict stats | grep -q "^askable idioms" ||
    { echo "FAIL the unpacked dictionary tool did not find the dictionary"; fail=1; }
# A lone copy of the executable has no resources beside it, until --resource-dir names them.
cp "$tmp/root/usr/bin/brindlemoor" "$tmp/elsewhere/lone"
"$tmp/elsewhere/lone" --headless --frames 1 --data-dir "$tmp/data" >/dev/null 2>&1 &&
    { echo "FAIL a copy without resources started"; fail=1; }
"$tmp/elsewhere/lone" --headless --frames 1 --data-dir "$tmp/data" \
    --resource-dir "$tmp/root/usr/share/brindlemoor" >/dev/null 2>&1 || { echo "FAIL --resource-dir"; fail=1; }
exit $fail
