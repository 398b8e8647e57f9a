#!/usr/bin/env bash
# Two real programs on loopback: the dedicated server on the sample level,
# where a script makes a model, switches its network synchronisation on and
# moves it; then a headless client started with "+connect", which receives
# the server's world and finds the model at the same place (within the
# position encoding's step of 0.005). Both end with code 0.
# The test's hooks live in the copied tree's Loader.lua only.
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
-- The server: "netmark" makes the marker model, synchronises it and moves it.
local console = Hud_OnConsoleCommand
function Hud_OnConsoleCommand(text)
    if text ~= "netmark" then return console(text) end
    local e = ENTITY.Create(4, "sample_chain", "marker")
    WORLD.AddEntity(e)
    ENTITY.SetPosition(e, 1, 1, 1)
    ENTITY.SetSynchroString(e, "marker")
    ENTITY.EnableNetworkSynchronization(e, true)
    ENTITY.SetPosition(e, 12.345, 3.21, -7.5)
    local x, y, z = ENTITY.GetPosition(e)
    DSConsole_AddMessage(string.format("marker placed at %.4f %.4f %.4f", x, y, z))
end
-- The client: the marker's arrival is printed; the game ends a little
-- after it reached play.
local getMsg = Game_GetMsg
local arrived, frames = false, 0
function Game_GetMsg(event, a, b, c, d, e)
    if event == "ENTITY_CREATE" and b == "marker" then
        local x, y, z = ENTITY.GetPosition(a)
        print(string.format("marker arrived at %.4f %.4f %.4f", x, y, z))
        arrived = true
    end
    return getMsg(event, a, b, c, d, e)
end
local tick = Game_Tick
function Game_Tick(dt)
    tick(dt)
    if arrived and Game.Playing then
        frames = frames + 1
        if frames == 30 then Exit() end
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
printf 'netmark\n' >&3
wait_for "$TREE/server.out" "marker placed at" 10 && echo "ok: the server's script placed the marker" ||
    { fail "the marker was not placed"; cat "$TREE/server.out"; }

(cd / && exec timeout --foreground "$(time_left)" "$TREE/client/Bin/Grimhold" +connect "127.0.0.1:$PORT" >"$TREE/client.out" 2>&1) &
CLIENT=$!
wait "$CLIENT"
RC=$?
CLIENT=
check_eq "the client ends with code 0" "0" "$RC"
PLACED=$(grep -o "marker placed at .*" "$TREE/server.out" | head -1 | cut -d' ' -f4-)
ARRIVED=$(grep -o "marker arrived at .*" "$TREE/client.out" | head -1 | cut -d' ' -f4-)
if [ -n "$ARRIVED" ] && awk -v a="$PLACED" -v b="$ARRIVED" 'BEGIN {
        split(a, p, " "); split(b, q, " ");
        for (i = 1; i <= 3; i++) { d = p[i] - q[i]; if (d < 0) d = -d; if (d > 0.005) exit 1 }
        exit 0 }'; then
    echo "ok: the client sees the marker where the server put it ($PLACED -> $ARRIVED)"
else
    fail "the marker arrived at '$ARRIVED', placed at '$PLACED'"; cat "$TREE/client.out"
fi
grep -q "Playing DM_Sacred" "$TREE/client.out" && echo "ok: the client reached play" ||
    fail "the client did not reach play"
wait_for "$TREE/server.out" "Client 0 connected" 5 && echo "ok: the server admitted the client" ||
    fail "the server did not see the client"

printf 'quit\n' >&3
exec 3>&-
wait "$SERVER"
RC=$?
SERVER=
check_eq "the server ends with code 0" "0" "$RC"
[ "$RC" -eq 0 ] || cat "$TREE/server.out"

[ "$FAILED" -eq 0 ] || { echo "$FAILED checks failed"; exit 1; }
echo "all checks passed"
