#!/usr/bin/env bash
# A ban through the real programs: the dedicated server's script bans one
# of two headless launchers joined from the same address with
# NET.BanClient. Both show the reason and leave the game for the menu (the
# ban is by address), and the server frees both slots; a reconnect is
# refused with the ban's text; the server's config.ini keeps the ban (next to an entry that is no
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

# Two launchers from the same address (the second in its own copy of the
# tree, with its own runtime folder for the one-instance lock).
mkdir -p "$TREE/second" "$TREE/run2" && chmod 700 "$TREE/run2" && cp -r "$TREE/client/Bin" "$TREE/second/Bin" &&
    ln -s ../Data "$TREE/second/Data"
client_run joined
wait_for "$TREE/joined.out" "Playing DM_Sacred" 60 && echo "ok: the client joins" ||
    { fail "the client did not reach play"; cat "$TREE/joined.out"; }
server_wait "Client 0 connected" || fail "the server did not admit the client"
(cd / && XDG_RUNTIME_DIR="$TREE/run2" exec timeout --foreground "$(time_left)" "$TREE/second/Bin/Grimhold" +connect "127.0.0.1:$PORT" >"$TREE/second.out" 2>&1) &
SECOND=$!
wait_for "$TREE/second.out" "Playing DM_Sacred" 60 && echo "ok: a second client joins from the same address" ||
    { fail "the second client did not reach play"; cat "$TREE/second.out"; }
server_wait "Client 1 connected" || fail "the server did not admit the second client"
server_send "ban 0"
server_wait "BANNED 0" || fail "the server did not run the ban"
for name in joined second; do
    wait_for "$TREE/$name.out" "Network 1: Banned: this server has banned you" 30 &&
        echo "ok: the banned client ($name) shows the reason" || fail "the banned client ($name) did not show the reason"
    wait_for "$TREE/$name.out" "CLIENT STATE [^5]" 30 &&
        echo "ok: and leaves the game ($(grep 'CLIENT STATE' "$TREE/$name.out" | tail -1))" ||
        fail "the banned client ($name) stayed in the game: $(grep 'CLIENT STATE' "$TREE/$name.out" | tr '\n' ' ')"
done
server_wait "Client 0 left" && server_wait "Client 1 left" && echo "ok: the server frees both slots" ||
    fail "the server kept a banned client"
kill "$SECOND" 2>/dev/null
wait "$SECOND" 2>/dev/null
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
