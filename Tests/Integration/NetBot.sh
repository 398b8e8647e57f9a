#!/usr/bin/env bash
# Two real programs on loopback: the dedicated server on the sample level
# with the sample scripts as they ship, whose bot walks PATH routes from the
# hall to the yard and back; then a headless client started with
# "+connect", which receives the bot's pawn and watches it reach the yard
# and come back to the hall within 60 seconds. Both end with code 0.
# The client's watcher lives in the copied tree's Loader.lua only.
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
[ -e "$BUILD/Bin/Grimhold" ] && [ -e "$BUILD/Bin/Lumen10.so" ] || { echo "FAIL: the launcher and its render device were not built"; exit 1; }
make_tree "$BUILD"
SERVER= CLIENT=
cleanup() {
    exec 3>&- 2>/dev/null
    [ -n "$CLIENT" ] && kill "$CLIENT" 2>/dev/null
    [ -n "$SERVER" ] && kill "$SERVER" 2>/dev/null
    wait_programs || STOP_FAILED=1
    rm -rf "$TREE"
    [ -z "${STOP_FAILED:-}" ] || exit 1
}
trap cleanup EXIT
export XDG_RUNTIME_DIR="$TREE/run" SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
PORT=$(free_port)
mkdir -p "$TREE/client" && cp -r "$TREE/Bin" "$TREE/client/Bin" && ln -s ../Data "$TREE/client/Data"

cat >> "$TREE/Data/LScripts/Loader.lua" <<'LUA'
-- The client: the bot's pawn is followed from its arrival; once it has
-- been seen in the yard and then in the hall again the game ends.
io.stdout:setvbuf("line")
local getMsg = Game_GetMsg
local bot, seen, clock = nil, 0, 0
function Game_GetMsg(event, a, b, c, d, e)
    if event == "ENTITY_CREATE" and b == "bot" then
        bot = a
        print("bot arrived")
    end
    return getMsg(event, a, b, c, d, e)
end
local function near(x, z, px, pz) return (x - px) ^ 2 + (z - pz) ^ 2 < 2.5 ^ 2 end
local tick = Game_Tick
function Game_Tick(dt)
    tick(dt)
    if not (bot and ENTITY.Exist(bot)) or IsDedicatedServer() then return end
    clock = clock + dt
    local x, y, z = ENTITY.GetPosition(bot)
    if seen == 0 and near(x, z, 21, 13) then
        seen = 1
        print(string.format("bot seen in the yard at %.2f %.2f %.2f after %.1f s", x, y, z, clock))
    elseif seen == 1 and near(x, z, 3, 12) then
        seen = 2
        print(string.format("bot seen back in the hall at %.2f %.2f %.2f after %.1f s", x, y, z, clock))
        Exit()
    elseif clock > 60 then
        print(string.format("bot still at %.2f %.2f %.2f after 60 s", x, y, z))
        Exit()
    end
end
LUA

printf 'ServerPort = %s\nMaxPlayers = 8\n' "$PORT" > "$TREE/Bin/config.ini"
mkfifo "$TREE/console"
(cd / && exec "$TREE/Bin/GHServer" <"$TREE/console" >"$TREE/server.out" 2>&1) &
SERVER=$!
exec 3>"$TREE/console"
wait_for() { # file text seconds
    for _ in $(seq 1 $(($3 * 10))); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
    return 1
}
wait_for "$TREE/server.out" "Serving" 20 || { fail "server did not start"; cat "$TREE/server.out"; exit 1; }

(cd / && exec timeout --foreground "$(time_left)" "$TREE/client/Bin/Grimhold" +connect "127.0.0.1:$PORT" >"$TREE/client.out" 2>&1) &
CLIENT=$!
wait "$CLIENT"
RC=$?
CLIENT=
check_eq "the client ends with code 0" "0" "$RC"
check_contains "the client receives the bot's pawn" "$(cat "$TREE/client.out")" "bot arrived"
check_contains "it sees the bot reach the yard" "$(cat "$TREE/client.out")" "bot seen in the yard"
check_contains "and come back to the hall" "$(cat "$TREE/client.out")" "bot seen back in the hall"
grep -q "bot: reached the yard" "$TREE/server.out" && echo "ok: the server's bot reached the yard" ||
    fail "the server's bot did not report the yard"

printf 'quit\n' >&3
exec 3>&-
wait "$SERVER"
RC=$?
SERVER=
check_eq "the server ends with code 0" "0" "$RC"

[ "$FAILED" -eq 0 ] || { echo "$FAILED checks failed"; tail -20 "$TREE/client.out"; grep "bot" "$TREE/server.out" | tail -20; exit 1; }
echo "all checks passed"
