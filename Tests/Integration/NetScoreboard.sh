#!/usr/bin/env bash
# The scoreboard of the sample game over the network: the dedicated server
# on the sample level and a headless launcher joined with "+connect"; the
# server's row of the player (id, name, ping, loss, spectator flag, sent
# once a second) reaches the client's table.
#   NetScoreboard.sh BUILD
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
[ -e "$BUILD/Bin/Grimhold" ] && [ -e "$BUILD/Bin/Lumen10.so" ] || { echo "FAIL: the launcher and its render device were not built"; exit 1; }

# ---------------------------------------------------------------- network
net_tree "$BUILD"
printf '%b\n' "ServerPort = $PORT\nMaxPlayers = 8" > "$TREE/Bin/config.ini"
(cd / && exec timeout --foreground "$(time_left)" "$TREE/Bin/GHServer" </dev/null >"$TREE/server.out" 2>&1) &
SERVER=$!
wait_for "$TREE/server.out" "Serving" 20 || { cat "$TREE/server.out"; echo "FAIL: the server did not start"; exit 1; }
(cd / && exec timeout --foreground "$(time_left)" "$TREE/client/Bin/Grimhold" +connect "127.0.0.1:$PORT" >"$TREE/out" 2>&1) &
CLIENT=$!
wait_for "$TREE/out" "Playing DM_Sacred" 40 || { cat "$TREE/out"; echo "FAIL: the client did not reach play"; exit 1; }
wait_for "$TREE/out" "Scoreboard lists 1: 0" 20 && echo "ok: the server's row of player 0 reaches the client's scoreboard" ||
    fail "no row from the server"

[ "$FAILED" -eq 0 ] || { cat "$TREE/out"; echo "$FAILED checks failed"; exit 1; }
echo "all checks passed"

