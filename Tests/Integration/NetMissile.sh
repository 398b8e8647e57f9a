#!/usr/bin/env bash
# A missile over loopback: the dedicated server on the sample level and a
# headless client that joins it. Once the client plays, a server script
# fires a missile (a model flown by its network controller); the client
# receives it and sees it fly: it moves along the flight direction at about
# the flight speed, and ends near the place where the server's missile is
# at that time. Both programs end with code 0.
# The test's hooks live in the copied tree's Loader.lua only.
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
[ -e "$BUILD/Bin/Grimhold" ] && [ -e "$BUILD/Bin/Lumen10.so" ] || { echo "FAIL: the launcher and its render device were not built"; exit 1; }
net_tree "$BUILD"

cat >> "$TREE/Data/LScripts/Loader.lua" <<'LUA'
-- The server: "fire" makes the missile, flying at 2 m/s along x without
-- gravity (type 6); "where" tells where it is.
local console = Hud_OnConsoleCommand
local missile
function Hud_OnConsoleCommand(text)
    if text == "fire" then
        missile = ENTITY.Create(4, "sample_chain", "missile")
        WORLD.AddEntity(missile)
        ENTITY.SetPosition(missile, 3, 3, 3)
        ENTITY.PO_Create(missile, 1, 1, 3)
        ENTITY.PO_SetMissile(missile, 6)
        ENTITY.SetVelocity(missile, 2, 0, 0)
        ENTITY.SetSynchroString(missile, "missile")
        ENTITY.EnableNetworkSynchronization(missile, true)
        local x, y, z = ENTITY.GetPosition(missile)
        DSConsole_AddMessage(string.format("missile fired at %.3f %.3f %.3f", x, y, z))
        return
    end
    if text == "where" and missile then
        local x, y, z = ENTITY.GetPosition(missile)
        DSConsole_AddMessage(string.format("missile now at %.3f %.3f %.3f", x, y, z))
        return
    end
    return console(text)
end
-- The client: says when it plays; once the missile arrives, says where it
-- is then and 1.5 s later, and ends a little after.
local getMsg = Game_GetMsg
local seen, seenAt, said
function Game_GetMsg(event, a, b, c, d, e)
    if event == "ENTITY_CREATE" and b == "missile" then seen = a end
    return getMsg(event, a, b, c, d, e)
end
local tick = Game_Tick
local playing
function Game_Tick(dt)
    tick(dt)
    if Game.Playing and not playing then
        playing = true
        print("CLIENT PLAYS") io.stdout:flush()
    end
    if not seen or not ENTITY.Exist(seen) then return end
    local now = INP.GetTime()
    local x, y, z = ENTITY.GetPosition(seen)
    if not seenAt then
        seenAt = now
        print(string.format("missile seen at %.3f %.3f %.3f", x, y, z)) io.stdout:flush()
    elseif now - seenAt >= 1.5 and not said then
        said = now
        print(string.format("missile later at %.3f %.3f %.3f after %.3f", x, y, z, now - seenAt))
        print("CLIENT DONE") io.stdout:flush()
    elseif said and now - said > 0.5 then
        Exit()
    end
end
LUA

printf 'ServerPort = %s\nMaxPlayers = 8\n' "$PORT" > "$TREE/Bin/config.ini"
mkfifo "$TREE/console"
(cd / && exec "$TREE/Bin/GHServer" <"$TREE/console" >"$TREE/server.out" 2>&1) &
SERVER=$!
exec 3>"$TREE/console"
wait_for "$TREE/server.out" "Serving" 20 || { fail "server did not start"; cat "$TREE/server.out"; exit 1; }
(cd / && exec timeout 100 "$TREE/client/Bin/Grimhold" +connect "127.0.0.1:$PORT" >"$TREE/client.out" 2>&1) &
CLIENT=$!
wait_for "$TREE/client.out" "CLIENT PLAYS" 30 && echo "ok: the client reached play" ||
    { fail "the client did not reach play"; cat "$TREE/client.out"; }
wait_for "$TREE/server.out" "Client 0 connected" 30 || fail "the server did not admit the client"
printf 'fire\n' >&3
wait_for "$TREE/server.out" "missile fired at" 30 && echo "ok: the server's script fired the missile" ||
    { fail "the missile was not fired"; cat "$TREE/server.out"; }
wait_for "$TREE/client.out" "missile seen at" 30 && echo "ok: the missile reached the client" ||
    { fail "the client never saw the missile"; cat "$TREE/client.out"; }
wait_for "$TREE/client.out" "CLIENT DONE" 30 || fail "the client did not watch the missile fly"
printf 'where\n' >&3
wait_for "$TREE/server.out" "missile now at" 30 || fail "the server did not say where its missile is"
wait "$CLIENT"
RC=$?
CLIENT=
check_eq "the client ends with code 0" "0" "$RC"

FIRED=$(grep -o "missile fired at .*" "$TREE/server.out" | head -1 | cut -d' ' -f4-)
NOW=$(grep -o "missile now at .*" "$TREE/server.out" | head -1 | cut -d' ' -f4-)
SEEN=$(grep -o "missile seen at .*" "$TREE/client.out" | head -1 | cut -d' ' -f4-)
LATER=$(grep -o "missile later at .*" "$TREE/client.out" | head -1 | cut -d' ' -f4-)
echo "server: fired at $FIRED, now at $NOW; client: seen at $SEEN, later at $LATER"
# Flying along +x at 2 m/s: y and z stay, x grows by about 2 m/s.
python3 - "$FIRED" "$SEEN" "$LATER" <<'PY' && echo "ok: the client sees the missile fly along its path at its speed" || fail "the client's missile does not fly as fired"
import sys
f = [float(v) for v in sys.argv[1].split()]
s = [float(v) for v in sys.argv[2].split()]
l = [float(v) for v in sys.argv[3].replace("after", "").split()]
speed = (l[0] - s[0]) / l[3]
on_path = all(abs(p[i] - f[i]) < 0.05 for p in (s, l) for i in (1, 2))
sys.exit(0 if on_path and 1.6 < speed < 2.4 and s[0] >= f[0] else 1)
PY
# The server's missile, asked after the client's last look, is ahead of
# where the client last saw it, but not by more than the time between.
python3 - "$LATER" "$NOW" <<'PY' && echo "ok: the client's missile keeps up with the server's" || fail "the client's missile is far from the server's"
import sys
l = [float(v) for v in sys.argv[1].replace("after", "").split()]
n = [float(v) for v in sys.argv[2].split()]
sys.exit(0 if -0.3 < n[0] - l[0] < 1.0 and abs(n[2] - l[2]) < 0.05 else 1)
PY

printf 'quit\n' >&3
exec 3>&-
wait "$SERVER"
RC=$?
SERVER=
check_eq "the server ends with code 0" "0" "$RC"
[ "$RC" -eq 0 ] || cat "$TREE/server.out"

[ "$FAILED" -eq 0 ] || { echo "$FAILED checks failed"; exit 1; }
echo "all checks passed"
