#!/usr/bin/env bash
# The player's shot in the sample game, as a player meets it: Grimhold under
# a virtual X display with the shipped scripts. Turned toward the hall's
# breakable pane, the fire button (the left mouse button) breaks it into
# eight falling pieces with one shot, and the next shot passes where it
# stood (or knocks a piece still there); a loose crate shot at is pushed
# along the shot; a shot at the floor leaves a bullet hole. The G key drops
# a ragdoll.
#   GameShot.sh BUILD
set -u
BUILD=$1
source "$(dirname "$0")/common.sh"
for tool in Xvfb xdotool; do
    command -v $tool >/dev/null || { echo "skipped: $tool missing"; exit 77; }
done
make_tree "$BUILD"
XVFB=
GAME=
trap 'kill $GAME $XVFB 2>/dev/null; wait_programs || STOP_FAILED=1; [ -n "${DEBUG_SHOT:-}" ] && cp "$TREE/out" /tmp/gameshot.out; rm -rf "$TREE"; [ -z "${STOP_FAILED:-}" ] || exit 1' EXIT
start_virtual_display 391 440 800x600
export ALSOFT_DRIVERS=null

# A reporter: F7 answers (the game sees keys); F6 puts the player in front
# of the pane, turned toward it; F5 puts it back at the start, drops the level's crate in front of the player and turns
# toward it; F4 puts it at the start looking at the floor ahead; F9 prints
# the shots, the pane's pieces and the bullet holes; F8 ends the game.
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
local function Crate()
    for id, name in pairs(WORLD.GetEntityList(1)) do
        if name == "crate_actgrp3" then return id end
    end
end
local turned = false
function Game_GC()
    if INP.Key(118) == 1 then print("F7") end
    if INP.Key(117) == 1 and not turned then
        -- Two metres in front of the pane (the hall's inner wall hides it
        -- from the start).
        Player:PutAt(8, 0, 4)
        print(string.format("FACING pane %.3f", Face(10, 1.5, 4)))
    end
    turned = INP.Key(117) == 1
    if INP.Key(116) == 1 and not Game.CrateDropped then
        local id = Crate()
        local sp = Sample.Spawn
        Player:PutAt(sp.x, sp.y, sp.z, sp.yaw)
        local x, z = sp.x, sp.z
        ENTITY.PO_SimpleShapeCreate(id, 20, 3, 1, 1, 1)
        PHYSICS.SetHavokBodyPosition(ENTITY.PO_GetPhysicsBody(id), x + 3, 0.5, z)
        Game.CrateDropped = id
        print(string.format("FACING crate %.3f", Face(x + 3, 0.5, z)))
    end
    if INP.Key(115) == 1 and not Game.FacedFloor then
        -- F4: at the start, looking at the floor a metre and a half ahead.
        local sp = Sample.Spawn
        Player:PutAt(sp.x, sp.y, sp.z, sp.yaw)
        local x, _, z = CAM.GetPos()
        local fx, _, fz = CAM.GetForwardVector()
        local l = math.sqrt(fx * fx + fz * fz)
        Game.FacedFloor = true
        print(string.format("FACING floor %.3f", Face(x + 1.5 * fx / l, 0, z + 1.5 * fz / l)))
    end
    if INP.Key(120) == 1 then
        local pieces, lowest = 0, nil
        for id, name in pairs(WORLD.GetEntityList(1)) do
            if string.find(name, "^breakglass_hall_panephys") then
                pieces = pieces + 1
                local _, y = ENTITY.GetPosition(id)
                if not lowest or y < lowest then lowest = y end
            end
        end
        local speed = 0
        if Game.CrateDropped then _, _, _, speed = ENTITY.GetVelocity(Game.CrateDropped) end
        print(string.format("STATE shots %d last %s panes %d pushed %d pieces %d lowest %.2f events %d crate %.2f at %s holes %d bits %d",
                            Weapon.Shots, Weapon.Last, Weapon.Panes, Weapon.Pushed, pieces, lowest or 0,
                            Game.BrokenGlass or 0, speed, Weapon.At or "-", Weapon.Holes, INP.GetActionStatus()))
    end
    if INP.Key(119) == 1 then Exit() end
    -- The G key's binding drops a ragdoll: each new one reported.
    local dolls = table.getn(Doll.Dropped)
    if dolls ~= (Game.DollsSeen or 0) then
        Game.DollsSeen = dolls
        print("DOLL " .. dolls)
    end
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

# Holds a key until the game printed a new line starting with its mark (slow
# frames on a loaded machine), then prints that line.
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
# The fire button held until the game counted the shot.
fire() {
    local before=$1
    xdotool mousedown 1
    for _ in $(seq 1 100); do
        S=$(state); [ -n "${DEBUG_SHOT:-}" ] && echo "fire: $S"
        [ "$(sed -n 's/STATE shots \([0-9]*\).*/\1/p' <<<"$S")" -gt "$before" ] && break
        sleep 0.1
    done
    xdotool mouseup 1
}
field() { sed -n "s/.* $1 \([^ ]*\).*/\1/p" <<<"$2"; }

# A loose crate in front of the player is pushed along the shot.
F=$(until_line "FACING crate" "keydown F5" "keyup F5")
awk -v d="$(field crate "$F")" 'BEGIN { exit !(d > 0.999) }' && echo "ok: the view points at the crate ($F)" ||
    fail "the view does not point at the crate ($F)"
# Waits for the crate to settle on the floor (150 answers at most).
for _ in $(seq 1 150); do
    S5=$(state)
    [ -n "${DEBUG_SHOT:-}" ] && echo "crate: $S5"
    awk -v v="$(field crate "$S5")" 'BEGIN { exit !(v < 0.05) }' && break
    sleep 0.2
done
fire 0
S6=$(state)
check_contains "the shot hits the crate and pushes it" "$S6" "shots 1 last body panes 0 pushed 1 "

S0=$(state)
check_contains "the pane stands whole before it is shot" "$S0" "panes 0 pushed 1 pieces 0 lowest 0.00 events 0"
F=$(until_line "FACING pane" "keydown F6" "keyup F6")
awk -v d="$(field pane "$F")" 'BEGIN { exit !(d > 0.999) }' && echo "ok: the view points at the pane ($F)" ||
    fail "the view does not point at the pane ($F)"

fire 1
S1=$(state)
check_contains "the fire button shoots once and breaks the pane" "$S1" "shots 2 last pane panes 1 "
check_contains "the pane lies in eight pieces, one break reported" "$S1" "pieces 8 "
check_contains "one break event" "$S1" "events 1 "
# Held for a while: one shot a press.
S2=$(state)
check_eq "holding the button fires no more shots" "2" "$(field shots "$S2")"

fire 2
S4=$(state)
check_contains "the next shot is counted" "$S4" "shots 3 last "
# Through where the pane stood: a piece still falling there is knocked
# ("glass"), or the shot goes on to the wall behind.
case "$(field last "$S4")" in
    glass|wall|nothing) [ "$(field panes "$S4")" = 1 ] && echo "ok: a broken pane does not break again ($S4)" ||
        fail "the second shot broke a pane again ($S4)" ;;
    *) fail "the second shot broke a pane again or hit something else ($S4)" ;;
esac

# The pieces fall (waited for by the game's answers, 30 s at most).
for _ in $(seq 1 60); do
    S3=$(state)
    awk -v y="$(field lowest "$S3")" 'BEGIN { exit !(y < 0.5) }' && break
    sleep 0.2
done
[ "$(field pieces "$S3")" = 8 ] && awk -v y="$(field lowest "$S3")" 'BEGIN { exit !(y < 0.5) }' && echo "ok: the pieces fall ($S3)" ||
    fail "the pieces did not fall ($S3)"

# A shot at the floor leaves a bullet hole there.
HOLES=$(field holes "$S3")
F=$(until_line "FACING floor" "keydown F4" "keyup F4")
awk -v d="$(field floor "$F")" 'BEGIN { exit !(d > 0.999) }' && echo "ok: the view points at the floor ($F)" ||
    fail "the view does not point at the floor ($F)"
fire 3
S7=$(state)
check_contains "the shot stops at the floor" "$S7" "shots 4 last wall "
check_eq "and leaves one bullet hole" "$((HOLES + 1))" "$(field holes "$S7")"

# The G key drops a ragdoll in front of the player, one a press.
D=$(until_line "DOLL" "keydown g" "keyup g")
check_eq "the G key drops a ragdoll" "DOLL 1" "$D"
D=$(until_line "DOLL" "keydown g" "keyup g")
check_eq "and one more a press" "DOLL 2" "$D"

xdotool key F8
wait $GAME
RC=$?
check_eq "the game ends with code 0" "0" "$RC"
[ $FAILED -eq 0 ] || { tail -40 "$TREE/out"; exit 1; }
echo "all checks passed"
