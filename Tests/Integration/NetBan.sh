#!/usr/bin/env bash
# A ban through the real programs: the dedicated server's script bans a
# joined headless launcher with NET.BanClient. The client shows the reason
# and leaves the game for the menu; its reconnect is refused with the ban's
# text; the server's config.ini keeps the ban (next to an entry that is no
# address, which the server refused with a warning and which stays as
# written); after a restart the server still refuses the client.
#   NetBan.sh BUILD
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
[ -e "$BUILD/Bin/Grimhold" ] && [ -e "$BUILD/Bin/Lumen10.so" ] || { echo "FAIL: the launcher and its render device were not built"; exit 1; }
net_tree "$BUILD"

# The server's console command "ban N" runs NET.BanClient(N); the client
# tells each engine state it enters.
cat >> "$TREE/Data/LScripts/Loader.lua" <<'LUA'
Game.AddCommand("ban", "test: bans client N", function(rest)
    NET.BanClient(tonumber(rest))
    DSConsole_AddMessage("BANNED " .. rest)
end)
local switched = Game.OnSwitchToState
function Game:OnSwitchToState(state)
    switched(self, state)
    if not (IsDedicatedServer and IsDedicatedServer()) then
        print("CLIENT STATE " .. tostring(state))
        io.stdout:flush()
    end
end
LUA

printf 'ServerPort = %s\nBannedAddresses = {"not-an-address"}\n' "$PORT" > "$TREE/Bin/config.ini"
server_start
server_wait "Serving DM_Sacred" && echo "ok: the server serves the sample level" ||
    { fail "the server did not start"; cat "$TREE/server.out" "$TREE/stderr"; exit 1; }
check_contains "an entry that is no address is refused with a warning" "$(cat "$TREE/server.out" "$TREE/stderr")" \
    'WARNING: the ban list entry 1 ("not-an-address") in config.ini is not an address'

client_run() { # name
    (cd / && exec timeout --foreground "$(time_left)" "$TREE/client/Bin/Grimhold" +connect "127.0.0.1:$PORT" >"$TREE/$1.out" 2>&1) &
    CLIENT=$!
}
client_end() {
    kill "$CLIENT" 2>/dev/null
    wait "$CLIENT" 2>/dev/null
    CLIENT=
}

client_run joined
wait_for "$TREE/joined.out" "Playing DM_Sacred" 60 && echo "ok: the client joins" ||
    { fail "the client did not reach play"; cat "$TREE/joined.out"; }
server_wait "Client 0 connected" || fail "the server did not admit the client"
server_send "ban 0"
server_wait "BANNED 0" || fail "the server did not run the ban"
wait_for "$TREE/joined.out" "Network 1: Banned: this server has banned you" 30 &&
    echo "ok: the banned client shows the reason" || fail "the banned client did not show the reason"
wait_for "$TREE/joined.out" "CLIENT STATE [^5]" 30 &&
    echo "ok: and leaves the game ($(grep 'CLIENT STATE' "$TREE/joined.out" | tail -1))" ||
    fail "the banned client stayed in the game: $(grep 'CLIENT STATE' "$TREE/joined.out" | tr '\n' ' ')"
server_wait "Client 0 left" && echo "ok: the server frees the client's slot" || fail "the server kept the banned client"
client_end
check_contains "config.ini keeps the ban and the entry as written" "$(cat "$TREE/Bin/config.ini")" \
    'BannedAddresses = {"not-an-address", "127.0.0.1"}'

client_run again
wait_for "$TREE/again.out" "Network 1: Banned: this server has banned you" 30 &&
    echo "ok: the banned client's reconnect is refused with the ban's text" ||
    { fail "the banned client's reconnect was not refused"; cat "$TREE/again.out"; }
grep -q "Playing DM_Sacred" "$TREE/again.out" && fail "the banned client played again"
client_end

server_stop
[ "$SERVER_RC" -eq 0 ] || fail "the server ended with $SERVER_RC"
server_start
server_wait "Serving DM_Sacred" || { fail "the server did not start again"; cat "$TREE/server.out"; }
client_run restarted
wait_for "$TREE/restarted.out" "Network 1: Banned: this server has banned you" 30 &&
    echo "ok: after a restart the server still refuses the banned client" ||
    { fail "after a restart the banned client was not refused"; cat "$TREE/restarted.out"; }
client_end
server_stop

case "$(cat "$TREE/server.out" "$TREE"/*.out)" in *"Script Error"*) fail "a script error" ;; *) echo "ok: no script error" ;; esac
[ "$FAILED" -eq 0 ] || { cat "$TREE/server.out" "$TREE"/joined.out; echo "$FAILED checks failed"; exit 1; }
echo "all checks passed"
