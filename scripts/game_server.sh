# Sourced by the scripts and tests that start the game's own web server beside the game.
#
#   start_game_server SERVER CFGEX DATA_DIR LOG [FLAGS...]
#     writes the password the game sends (its configuration's cloudpswd default, read from CFGEX)
#     to DATA_DIR/cloud-password, starts SERVER on a free loopback port with FLAGS, its address
#     line going to DATA_DIR/listening and its errors appended to LOG, and waits up to 10 s for
#     the address. Sets server_pid, and url ("" when the server did not start).
start_game_server() {
  local bin=$1 cfg=$2 data=$3 log=$4
  shift 4
  mkdir -p "$data"
  local password
  password=$(sed -n 's/.*"cloudpswd": *{[^}]*"default": *"\([^"]*\)".*/\1/p' "$cfg")
  (umask 077 && printf '%s\n' "$password" >"$data/cloud-password")
  : >"$data/listening"
  "$bin" --port 0 --data-dir "$data" --cloud-password-file "$data/cloud-password" "$@" \
    >"$data/listening" 2>>"$log" &
  server_pid=$!
  url=""
  for _ in $(seq 100); do
    url=$(sed -n 's/^listening on //p' "$data/listening")
    [ -n "$url" ] && break
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
}
