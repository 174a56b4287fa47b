#!/usr/bin/env bash
# The game and its server as two processes, started as a user would: the server on a free
# loopback port, then the game headless with --server. The remote configuration reaches the
# settings, a suspend leaves a copy on the server (read back with curl), and after the operator
# sets remote_update in that copy the next launch takes it.
# Usage: server_flow.sh GAME SERVER sqlite|postgresql   (exit 77: PostgreSQL is not installed)
set -u
game=$1 server=$2 kind=$3
tmp=$(mktemp -d)
chmod 755 "$tmp"
server_pid="" pg_ctl="" pg_data="" as_pg=()
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  [ -n "$pg_ctl" ] && "${as_pg[@]}" "$pg_ctl" -D "$pg_data" -m immediate stop >/dev/null 2>&1
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "FAIL ($kind): $*"
  echo "--- server log"
  cat "$tmp/server.log" 2>/dev/null
  exit 1
}
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
# A member of a JSON object file, printed as JSON ("absent" when missing).
member() { python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(json.dumps(d[sys.argv[2]]) if sys.argv[2] in d else "absent")' "$1" "$2"; }

store=()
if [ "$kind" = postgresql ]; then
  bin=/usr/lib/postgresql/15/bin
  [ -x "$bin/initdb" ] || bin=$(dirname "$(command -v initdb 2>/dev/null || echo /none/initdb)")
  [ -x "$bin/initdb" ] || { echo "SKIP: PostgreSQL's initdb is not installed"; exit 77; }
  pg_ctl="$bin/pg_ctl" pg_data="$tmp/pg/data"
  mkdir -p "$tmp/pg"
  # initdb refuses to run as root: the cluster belongs to an unprivileged user then.
  if [ "$(id -u)" -eq 0 ]; then
    chown nobody "$tmp/pg"
    as_pg=(runuser -u nobody --)
  fi
  pg_port=$(free_port)
  "${as_pg[@]}" "$bin/initdb" -D "$pg_data" -A trust -U postgres >"$tmp/initdb.log" 2>&1 || fail "initdb: $(cat "$tmp/initdb.log")"
  "${as_pg[@]}" "$pg_ctl" -D "$pg_data" -o "-p $pg_port -k $tmp/pg -c listen_addresses=127.0.0.1" \
    -l "$tmp/pg/log" -w start >/dev/null || fail "pg_ctl start: $(cat "$tmp/pg/log")"
  "${as_pg[@]}" "$bin/createdb" -h 127.0.0.1 -p "$pg_port" -U postgres brindlemoor || fail "createdb"
  store=(--store "postgresql://postgres@127.0.0.1:$pg_port/brindlemoor")
fi

# The server checks the password the game sends: the game's own configuration value.
cfg=$(cd "$(dirname "$0")/../../.." && pwd)/res/dat/cfgex.jsn
password=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["cloudpswd"]["default"])' "$cfg")
[ -n "$password" ] || fail "no cloudpswd in $cfg"
. "$(dirname "$0")/../../../scripts/game_server.sh"
start_game_server "$server" "$cfg" "$tmp/server" "$tmp/server.log" "${store[@]}"
[ -n "$url" ] || fail "the server printed no listening line"

play() { # launch number
  "$game" --headless --frames 120 --suspend-at 30 --data-dir "$tmp/game" --server "$url" >"$tmp/run$1.txt" 2>&1 ||
    fail "launch $1 failed: $(cat "$tmp/run$1.txt")"
}

get_copy() { # file
  curl -sS -o "$1" -w '%{http_code}' -X POST -d '' \
    "$url/cloud/get.php?pswd=$password&appid=1001&gcid=YAR_XFL_QNPVVQ"
}

play 1
local_copy="$tmp/game/tmp/settings.jsn"
[ "$(member "$local_copy" svr_time)" != absent ] || fail "no svr_time in the settings after launch 1"
[ "$(member "$local_copy" ad_rewarded)" = true ] || fail "the server's ad_rewarded did not arrive"
[ "$(member "$local_copy" touchTimes)" = 1 ] || fail "touchTimes is not 1"
[ "$(get_copy "$tmp/copy1.json")" = 200 ] || fail "no copy on the server after the suspend"
[ "$(member "$tmp/copy1.json" svr_time)" = "$(member "$local_copy" svr_time)" ] || fail "the copy is not the game's"
[ "$(member "$tmp/copy1.json" launchTimes)" = 1 ] || fail "the copy is not from launch 1"
if grep -q "$password" "$tmp/run1.txt" "$tmp/server.log"; then fail "the password was printed or logged"; fi

# The operator marks the player's copy.
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); d["remote_update"]=5; json.dump(d, open(sys.argv[2], "w"))' \
  "$tmp/copy1.json" "$tmp/marked.json"
code=$(curl -sS -o /dev/null -w '%{http_code}' -X POST -H 'Content-Type: application/json' --data-binary @"$tmp/marked.json" \
  "$url/cloud/sync.php?pswd=$password&appid=1001&gcid=YAR_XFL_QNPVVQ")
[ "$code" = 200 ] || fail "the operator's sync answered $code"

play 2
[ "$(member "$local_copy" remote_update)" = 5 ] || fail "launch 2 did not take remote_update"
[ "$(member "$local_copy" launchTimes)" = 2 ] || fail "launch 2 is not the second launch"
[ "$(get_copy "$tmp/copy2.json")" = 200 ] || fail "no copy after launch 2"
[ "$(member "$tmp/copy2.json" remote_update)" = 5 ] || fail "the second copy lacks remote_update"
[ "$(member "$tmp/copy2.json" launchTimes)" = 2 ] || fail "the second copy is not from launch 2"
echo "ok ($kind): $url"
exit 0
