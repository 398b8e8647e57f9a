#!/usr/bin/env bash
# The sample game's tank and barrel, as a player meets them: Grimhold under a
# virtual X display with the shipped scripts. E beside the tank gets in, W
# held for two seconds of the game's time drives it at least 5 m and it
# still moves; E puts the player back on foot. A shot at the hall's barrel,
# with the level's crate dropped beside it, shatters the barrel (its group's
# "EXPLODEMESH"), pushes the crate (its "EXPLOSION"), breaks the hall's pane
# and leaves the barrel's pieces in the world.
#   GameTank.sh BUILD
set -u
BUILD=$1
source "$(dirname "$0")/common.sh"
for tool in Xvfb xdotool; do
    command -v $tool >/dev/null || { echo "skipped: $tool missing"; exit 77; }
done
make_tree "$BUILD"
XVFB=
GAME=
trap 'kill $GAME $XVFB 2>/dev/null; wait_programs || STOP_FAILED=1; [ -n "${DEBUG_TANK:-}" ] && cp "$TREE/out" /tmp/gametank.out; rm -rf "$TREE"; [ -z "${STOP_FAILED:-}" ] || exit 1' EXIT
start_virtual_display 441 490 800x600
export ALSOFT_DRIVERS=null

# A reporter: F7 answers (the game sees keys); F6 puts the player beside the
# tank; F5 puts it in front of the barrel, turned toward it, and drops the
# crate beside the barrel; F9 prints the state; F8 ends the game. Once the
# player has driven with W held for two seconds of game time, "HELD" is
# printed.
cat >> "$TREE/Data/LScripts/Loader.lua" <<'LUA'
io.stdout:setvbuf("line")
-- Turns the player's view toward tx, ty, tz (the yaw and pitch whose view
-- points closest to it); returns how well it points (1: exactly).
local function Face(tx, ty, tz)
    local x, y, z = CAM.GetPos()
    local dx, dy, dz = tx - x, ty - y, tz - z
    local l = math.sqrt(dx * dx + dy * dy + dz * dz)
    local flat = math.sqrt(dx * dx + dz * dz)
    local best, by, bp = -2, 0, 0
    for _, yaw in ipairs({ math.atan2(dx, dz), math.atan2(-dx, dz), math.atan2(dz, dx), math.atan2(-dz, dx),
                           math.atan2(dx, -dz), math.atan2(dz, -dx) }) do
        for _, sign in ipairs({ 1, -1 }) do
            Player.Yaw = math.deg(yaw) % 360
            Player.Pitch = sign * math.deg(math.atan2(dy, flat))
            Player:PlaceCamera()
            local fx, fy, fz = CAM.GetForwardVector()
            local d = (fx * dx + fy * dy + fz * dz) / l
            if d > best then best, by, bp = d, Player.Yaw, Player.Pitch end
        end
    end
    Player.Yaw, Player.Pitch = by, bp
    Player:PlaceCamera()
    return best
end
local function Named(name)
    for id, n in pairs(WORLD.GetEntityList(1)) do
        if n == name then return id end
    end
end
local function Count(pattern)
    local n = 0
    for _, name in pairs(WORLD.GetEntityList(1)) do
        if string.find(name, pattern) then n = n + 1 end
    end
    return n
end
local tick = Tank.Tick
function Tank:Tick(dt)
    local driving = tick(self, dt)
    if driving and math.floor(INP.GetActionStatus() / self.Forward) % 2 == 1 then
        Game.HeldW = (Game.HeldW or 0) + dt
        if Game.HeldW >= 2 and not Game.HeldDone then
            Game.HeldDone = true
            local x, _, z = ENTITY.GetPosition(self.Id)
            local _, _, kmh = ENTITY.VEHICLE_GetVehicleInfo(self.Id)
            print(string.format("HELD x %.2f z %.2f kmh %.2f", x, z, kmh))
        end
    end
    return driving
end
local down = {}
local function Pressed(key)
    local now = INP.Key(key) == 1
    local was = down[key]
    down[key] = now
    return now and not was
end
function Game_GC()
    if INP.Key(118) == 1 then print("F7") end
    if Pressed(117) then
        local x, _, z = ENTITY.GetPosition(Tank.Id)
        Player:PutAt(x, 0, z + 2.6, 0)
        print(string.format("BESIDE x %.2f z %.2f", x, z))
    end
    if Pressed(116) then
        Player:PutAt(14.8, 0, 2.3, 270)
        local crate = Named("crate_actgrp3")
        ENTITY.PO_SimpleShapeCreate(crate, 20, 3, 1, 1, 1)
        PHYSICS.SetHavokBodyPosition(ENTITY.PO_GetPhysicsBody(crate), 12, 0.5, 3.6)
        Game.Crate = crate
        print(string.format("CRATE %d FACING barrel %.3f", crate, Face(12, 0.6, 2.3)))
    end
    if Pressed(120) then
        local x, _, z = 0, 0, 0
        if Tank:Exists() then x, _, z = ENTITY.GetPosition(Tank.Id) end
        local kmh = 0
        if Tank:Exists() then _, _, kmh = ENTITY.VEHICLE_GetVehicleInfo(Tank.Id) end
        local px, _, pz = Player:Position()
        local info = ""
        if Tank:Exists() then
            local rpm, torque = ENTITY.VEHICLE_GetVehicleInfo(Tank.Id)
            local _, y = ENTITY.GetPosition(Tank.Id)
            local c = 0
            for w = 0, 3 do if ENTITY.VEHICLE_GetWheelInfo(Tank.Id, w) then c = c + 1 end end
            info = string.format(" y %.2f rpm %.0f torque %.0f contacts %d", y, rpm, torque, c)
        end
        print(string.format("STATE%s driving %s tank %.2f %.2f kmh %.2f player %s at %.2f %.2f blasts %d panepieces %d barrelpieces %d shots %d",
                            info, tostring(Tank.Driving), x, z, kmh, tostring(ENTITY.PO_IsEnabled(Player.Id)), px, pz,
                            Barrel.Blasts, Count("^breakglass_hall_panephys"), Count("^barrel_physdest1"), Weapon.Shots))
    end
    if INP.Key(119) == 1 then Exit() end
end
LUA

(cd / && exec timeout --foreground "$(time_left)" "$TREE/Bin/Grimhold" +map DM_Sacred >"$TREE/out" 2>&1) &
GAME=$!
WIN=
for _ in $(seq 1 600); do
    grep -q "^Playing DM_Sacred" "$TREE/out" 2>/dev/null && WIN=$(xdotool search --onlyvisible --name "" 2>/dev/null | tail -1)
    [ -n "$WIN" ] && break
    sleep 0.1
done
[ -n "$WIN" ] || { cat "$TREE/out"; echo "FAIL: the game did not reach the level within 60 s"; exit 1; }
xdotool windowactivate --sync "$WIN" 2>/dev/null || xdotool windowfocus --sync "$WIN"
for _ in $(seq 1 120); do
    grep -q "^F7" "$TREE/out" && break
    xdotool key F7
    sleep 0.25
done
grep -q "^F7" "$TREE/out" || { cat "$TREE/out"; echo "FAIL: the game never saw a key"; exit 1; }

# Holds a key until the game printed a new line starting with the mark,
# then prints that line.
until_line() { # mark down-command up-command
    local before
    before=$(grep -c "^$1" "$TREE/out")
    xdotool $2
    for _ in $(seq 1 300); do
        [ "$(grep -c "^$1" "$TREE/out")" -gt "$before" ] && break
        sleep 0.1
    done
    xdotool $3
    grep "^$1" "$TREE/out" | tail -1
}
state() { until_line STATE "keydown F9" "keyup F9"; }
field() { sed -n "s/.* $1 \([^ ]*\).*/\1/p" <<<"$2"; }
# Presses E until the game's state says the driving flag became $1.
use_until() {
    local S
    for _ in $(seq 1 20); do
        until_line "$2" "keydown e" "keyup e" >/dev/null
        S=$(state)
        [ "$(field driving "$S")" = "$1" ] && { echo "$S"; return; }
    done
    echo "$S"
}

grep -q "^WARNING.*tank" "$TREE/out" && { cat "$TREE/out"; fail "no tank in the level"; }
B=$(until_line BESIDE "keydown F6" "keyup F6")
S=$(use_until true "in the tank")
check_contains "E beside the tank gets in" "$S" "driving true"
check_contains "the player's body leaves the world" "$S" "player false"
X0=$(field tank "$S")
H=$(until_line HELD "keydown w" "keyup w")
echo "ok: W held ($H)"
S=$(state)
awk -v a="$X0" -v b="$(field tank "$S")" 'BEGIN { exit !(b - a >= 5) }' &&
    echo "ok: two seconds of W drove the tank at least 5 m ($X0 -> $S)" || fail "the tank did not drive 5 m ($X0 -> $S)"
awk -v v="$(field kmh "$H")" 'BEGIN { exit !(v > 0) }' && echo "ok: it still moved ($H)" || fail "it stood still ($H)"
S=$(use_until false "on foot")
check_contains "E gets out" "$S" "driving false"
check_contains "the player is on foot again" "$S" "player true"

S0=$(state)
check_contains "the barrel stands, the pane is whole" "$S0" "blasts 0 panepieces 0 "
check_contains "the barrel's pieces wait outside the world" "$S0" "barrelpieces 0 "
C=$(until_line CRATE "keydown F5" "keyup F5")
CRATE=$(sed -n 's/CRATE \([0-9]*\).*/\1/p' <<<"$C")
awk -v d="$(field barrel "$C")" 'BEGIN { exit !(d > 0.999) }' && echo "ok: the view points at the barrel ($C)" ||
    fail "the view does not point at the barrel ($C)"
xdotool mousedown 1
for _ in $(seq 1 100); do
    S1=$(state)
    [ "$(field blasts "$S1")" != 0 ] && break
    sleep 0.1
done
xdotool mouseup 1
check_contains "the shot blows the barrel up" "$S1" "blasts 1 "
grep -q "^EXPLODEMESH 4" "$TREE/out" && echo "ok: the barrel's group says it broke" || fail "no EXPLODEMESH for group 4"
grep -q "^EXPLOSION $CRATE\$" "$TREE/out" && echo "ok: the crate was hit (EXPLOSION $CRATE)" || fail "no EXPLOSION for the crate $CRATE"
awk -v n="$(field panepieces "$S1")" 'BEGIN { exit !(n > 0) }' && echo "ok: the hall's pane broke ($S1)" ||
    fail "the pane stands ($S1)"
check_contains "the barrel's pieces are in the world" "$S1" "barrelpieces 2 "

xdotool key F8
wait $GAME
RC=$?
check_eq "the game ends with code 0" "0" "$RC"
[ $FAILED -eq 0 ] || { tail -40 "$TREE/out"; exit 1; }
echo "all checks passed"
