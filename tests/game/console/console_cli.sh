#!/usr/bin/env bash
# The --console driver as a maintainer runs it: typed commands, their lines on standard output,
# a key that does not exist.
set -u
bin="$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
out=$("$bin" --console "help;  VER ; roll 1" --data-dir "$tmp/a" 2>"$tmp/err")
rc=$?
[ $rc -eq 0 ] || { echo "FAIL exit code $rc: $(cat "$tmp/err")"; fail=1; }
for want in ">help" "ver --Display version of game." ">VER" "Version 1.0.0" ">roll 1" "You rolled 1"; do
    grep -qxF -- "$want" <<<"$out" || { echo "FAIL wanted line '$want' in: $out"; fail=1; }
done
grep -q "^--console: 3 commands" "$tmp/err" || { echo "FAIL no summary: $(cat "$tmp/err")"; fail=1; }
"$bin" --console "help!" --data-dir "$tmp/a" >/dev/null 2>"$tmp/err"
[ $? -eq 2 ] || { echo "FAIL an untypeable character must exit 2"; fail=1; }
grep -q "no key types '!'" "$tmp/err" || { echo "FAIL no reason given: $(cat "$tmp/err")"; fail=1; }
"$bin" --console " ; " >/dev/null 2>&1
[ $? -eq 2 ] || { echo "FAIL --console without a command must be a usage error"; fail=1; }
exit $fail
