#!/usr/bin/env bash
# One --seed and the same input replay a run exactly: trace output and screenshot byte for byte.
# Another seed asks other questions, so the seed is what decides them.
set -u
bin="$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
run() { # seed, name
    "$bin" --headless --scene scn_level_transit --autoplay mixed --trace --seconds 60 --seed "$1" \
        --data-dir "$tmp/data-$2" --screenshot "$tmp/$2.png" >"$tmp/$2.txt" 2>&1
}
fail=0
run 42 a && run 42 b && run 43 c || { echo "FAIL a run did not end cleanly"; exit 1; }
grep -q "^brindlemoor: seed 42$" "$tmp/a.txt" || { echo "FAIL the seed is not printed"; fail=1; }
grep -q "^battle: question " "$tmp/a.txt" || { echo "FAIL no question was asked"; fail=1; }
cmp "$tmp/a.txt" "$tmp/b.txt" || { echo "FAIL one seed, two traces"; fail=1; }
cmp "$tmp/a.png" "$tmp/b.png" || { echo "FAIL one seed, two screenshots"; fail=1; }
if [ "$(grep '^battle: question' "$tmp/a.txt")" = "$(grep '^battle: question' "$tmp/c.txt")" ]; then
    echo "FAIL seeds 42 and 43 asked the same questions"
    fail=1
fi
"$bin" --seed x --headless --frames 1 >/dev/null 2>&1
[ $? -eq 2 ] || { echo "FAIL --seed x must be a usage error"; fail=1; }
exit $fail
