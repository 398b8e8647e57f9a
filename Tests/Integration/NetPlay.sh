#!/usr/bin/env bash
# The sample game's pawns on the dedicated server, over loopback:
#  - a pawn that no client ever commands stands at its spawn point;
#  - a pawn dropped into the level's death pit, and one dropped below the
#    level so that it falls out of the world, starts again at its spawn
#    point, in the simulation, and stays there;
#  - a headless client's fire button reaches the server: the server's
#    weapon shoots from the client's pawn along the client's view (each
#    shot lands on the ray the client's camera looked along).
#   NetPlay.sh BUILD
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
[ -e "$BUILD/Bin/Grimhold" ] && [ -e "$BUILD/Bin/Lumen10.so" ] || { echo "FAIL: the launcher and its render device were not built"; exit 1; }
net_tree "$BUILD"

# Server console commands of the test: "spawn N" makes client N's pawn
# without a client; "drop N x y z" puts its head there; "where N" prints
# where it stands, whether its body is in the simulation, the server's
# frame count and how many pawns have been placed again. Every death-zone
# report of a pawn and every shot of the weapon is printed.
# The client, once it has its pawn: two shots downwards, one a press, each
# with its own view; it prints where its camera was and where it looked.
cat >> "$TREE/Data/LScripts/Loader.lua" <<'LUA'
Game.AddCommand("spawn", "test: a pawn for client N", function(rest)
    Multiplayer:SpawnPawn(tonumber(rest))
    DSConsole_AddMessage("SPAWNED " .. rest)
end)
Game.AddCommand("drop", "test: puts pawn N's head at x y z", function(rest)
    local _, _, n, x, y, z = string.find(rest, "(%S+)%s+(%S+)%s+(%S+)%s+(%S+)")
    ENTITY.PO_SetPawnHeadPos(Multiplayer.Pawns[tonumber(n)], tonumber(x), tonumber(y), tonumber(z))
    DSConsole_AddMessage("DROPPED " .. rest)
end)
Game.AddCommand("where", "test: where pawn N is", function(rest)
    local id = Multiplayer.Pawns[tonumber(rest)]
    local x, y, z = ENTITY.PO_GetPawnFloorPos(id)
    DSConsole_AddMessage(string.format("PAWN %s AT %.2f %.2f %.2f IN %s FRAMES %d PLACED %d", rest, x, y, z,
                                       tostring(ENTITY.PO_IsEnabled(id)), Game.Frames, Multiplayer.Falls or 0))
end)
local zone = Multiplayer.OnDeathZone
function Multiplayer:OnDeathZone(entity, ...)
    DSConsole_AddMessage("DEATHZONE " .. table.concat({ tostring(entity), ... }, " "))
    return zone(self, entity, ...)
end
local fire = Weapon.FireFrom
function Weapon:FireFrom(shooter, ...)
    fire(self, shooter, ...)
    DSConsole_AddMessage(string.format("SHOT %d BY %s HIT %s AT %s", self.Shots,
                                       tostring(Multiplayer.LastShooter), self.Last, self.At))
end

local views = { { 0, 30 }, { 90, 45 } }
local shot, pressStart, held, released, pawnSince
local tick = Multiplayer.ClientTick
function Multiplayer:ClientTick(dt)
    local id = self.Pawns[NET.GetClientID()]
    local now = INP.GetTime()
    if id and ENTITY.Exist(id) then pawnSince = pawnSince or now end
    if pawnSince and now - pawnSince > 1 and not shot then shot, pressStart, held, released = 1, now, 0, 0 end
    local view = shot and views[shot]
    if view then
        Player.Yaw, Player.Pitch = view[1], view[2]
        -- The fire button held for 0.3 s and at least 3 frames, then
        -- released for as long (a slow machine's frames are long).
        if now - pressStart < 0.3 or held < 3 then
            INP.SetAction(Weapon.FireBit)
            held = held + 1
        else
            released = released + 1
        end
    end
    tick(self, dt)
    if view and not self.Told then
        self.Told = true
        local x, y, z = CAM.GetPos()
        local dx, dy, dz = CAM.GetForwardVector()
        print(string.format("CLIENT SHOT %d FROM %.3f %.3f %.3f ALONG %.4f %.4f %.4f", shot, x, y, z, dx, dy, dz))
        io.stdout:flush()
    end
    if view and now - pressStart >= 0.6 and released >= 3 then
        shot, pressStart, held, released, self.Told = shot + 1, now, 0, 0, nil
        if not views[shot] then print("CLIENT DONE") io.stdout:flush() end
    end
end
LUA

printf 'ServerPort = %s\n' "$PORT" > "$TREE/Bin/config.ini"
mkfifo "$TREE/console"
(cd / && exec "$TREE/Bin/GHServer" <"$TREE/console" >"$TREE/server.out" 2>&1) &
SERVER=$!
exec 3>"$TREE/console"
wait_for "$TREE/server.out" "Serving DM_Sacred" 20 || { fail "the server did not start"; cat "$TREE/server.out"; exit 1; }

# where N: the newest answer's fields "x y z in frames placed".
where() {
    local seen
    seen=$(grep -c "^PAWN $1 AT" "$TREE/server.out")
    echo "where $1" >&3
    for _ in $(seq 1 100); do [ "$(grep -c "^PAWN $1 AT" "$TREE/server.out")" -gt "$seen" ] && break; sleep 0.1; done
    grep "^PAWN $1 AT" "$TREE/server.out" | tail -1 | awk '{print $4, $5, $6, $8, $10, $12}'
}
# wait_frames N: until the server has run N more frames.
wait_frames() {
    local start now
    start=$(where 5 | awk '{print $5}')
    for _ in $(seq 1 300); do
        now=$(where 5 | awk '{print $5}')
        [ $((now - start)) -ge "$1" ] && return 0
        sleep 0.1
    done
    fail "the server did not run $1 frames"
}
# at_spawn "x y z in ...": true when the pawn stands at client 5's spawn
# point (22, 0.05, 4.5) with its body in the simulation.
at_spawn() {
    python3 - $1 <<'PY'
import sys
x, y, z, inside = float(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
sys.exit(0 if abs(x - 22) < 0.1 and abs(y - 0.05) < 0.1 and abs(z - 4.5) < 0.1 and inside == "true" else 1)
PY
}

echo "spawn 5" >&3
wait_for "$TREE/server.out" "SPAWNED 5" 10 || fail "no pawn was made"
wait_frames 100
W=$(where 5)
at_spawn "$W" && echo "ok: a pawn no client commands stands at its spawn point ($W)" ||
    fail "the pawn without commands is not at its spawn point: $W"

# Into the death pit, and below the level until it leaves the world.
for drop in "24 -2 6:the death pit" "22 -1480 4.5:out of the world"; do
    at=${drop%%:*} what=${drop#*:}
    placed=$(where 5 | awk '{print $6}')
    echo "drop 5 $at" >&3
    ok=
    for _ in $(seq 1 200); do
        W=$(where 5)
        [ "$(echo "$W" | awk '{print $6}')" -gt "$placed" ] && at_spawn "$W" && { ok=1; break; }
        sleep 0.1
    done
    [ -n "$ok" ] && echo "ok: a pawn dropped into $what starts again at its spawn point ($W)" ||
        { fail "a pawn dropped into $what was not placed again: $W"; continue; }
    placed=$(echo "$W" | awk '{print $6}')
    wait_frames 50
    W=$(where 5)
    at_spawn "$W" && [ "$(echo "$W" | awk '{print $6}')" -eq "$placed" ] && echo "ok: and stays there ($W)" ||
        fail "the pawn placed again after $what did not stay there, or was placed again and again: $W"
done

# The client's shots.
(cd / && exec timeout --foreground "$(time_left)" "$TREE/client/Bin/Grimhold" +connect "127.0.0.1:$PORT" >"$TREE/client.out" 2>&1) &
CLIENT=$!
wait_for "$TREE/client.out" "Playing DM_Sacred" 30 || { fail "the client did not reach play"; cat "$TREE/client.out"; }
wait_for "$TREE/client.out" "CLIENT DONE" 40 || { fail "the client did not shoot"; cat "$TREE/client.out"; }
wait_for "$TREE/server.out" "^SHOT 2 " 10 || true
SHOTS=$(grep "^SHOT " "$TREE/server.out")
VIEWS=$(grep "^CLIENT SHOT" "$TREE/client.out")
[ "$(echo "$SHOTS" | grep -c .)" -eq 2 ] && echo "ok: the server fired once for each of the client's two presses" ||
    { fail "the server's shots for two presses: [$SHOTS]"; }
for k in 1 2; do
    S=$(echo "$SHOTS" | grep "^SHOT $k BY 0 HIT wall AT ")
    V=$(echo "$VIEWS" | grep "^CLIENT SHOT $k FROM")
    [ -n "$S" ] && [ -n "$V" ] || { fail "shot $k: no hit by client 0 ($S) or no view ($V)"; continue; }
    python3 - "$S" "$V" <<'PY' && echo "ok: shot $k lands on the client's view ($S)" || fail "shot $k is off the client's view: $S / $V"
import sys
hit = [float(v) for v in sys.argv[1].split()[-3:]]
words = sys.argv[2].split()
o = [float(v) for v in words[4:7]]
d = [float(v) for v in words[8:11]]
r = [hit[i] - o[i] for i in range(3)]
t = sum(r[i] * d[i] for i in range(3))
off = sum((r[i] - t * d[i]) ** 2 for i in range(3)) ** 0.5
# In front of the camera, within a few centimetres of its ray.
sys.exit(0 if t > 0.5 and off < 0.1 else 1)
PY
done

echo quit >&3
case "$(cat "$TREE/server.out" "$TREE/client.out")" in *"Script Error"*) fail "a script error" ;; *) echo "ok: no script error" ;; esac
[ "$FAILED" -eq 0 ] || { cat "$TREE/server.out" "$TREE/client.out"; echo "$FAILED checks failed"; exit 1; }
echo "all checks passed"
