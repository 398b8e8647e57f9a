#!/usr/bin/env bash
# Grimhold draws the sample level's yard under a virtual X display with its
# environment's shadow grid (the sample's YardShadows), on the render
# device given: the camera looks straight down into the yard's south-east
# cell, the sun shines 36.87 degrees from straight up towards +z. The
# floor point the script works out as lying in the south wall's shadow
# shows the sun's level alone; one outside it also has the box light's
# warm share; switching the grid off takes that share away again.
#   LauncherEnvShadows.sh BUILD DEVICE
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
DEVICE=${2:-2}
for tool in Xvfb xdotool import convert; do
    command -v $tool >/dev/null || { echo "skipped: $tool missing"; exit 77; }
done
make_tree "$BUILD"
# The level's surfaces in the plain grey a missing texture draws.
rm -rf "$TREE/Data/Textures/Levels"
printf 'RenderDevice = %s\nShadows = 2\n' "$DEVICE" >"$TREE/Bin/config.ini"
XVFB=
GAME=
trap 'kill $GAME $XVFB 2>/dev/null; wait_programs || STOP_FAILED=1; rm -rf "$TREE"; [ -z "${STOP_FAILED:-}" ] || exit 1' EXIT
start_virtual_display 441 490 800x600

cat > "$TREE/Data/LScripts/Loader.lua" <<LUA
DoFile("../Data/LScripts/Game.lua")
DoFile("../Data/LScripts/Sample/YardShadows.lua")
io.stdout:setvbuf("line")
local step, wait = 0, 0
local function mark(name)
    local f = io.open("$TREE/" .. name)
    if f then f:close() return true end
    return false
end
-- The window pixel of a world point (the frame is 800 x 600).
local function pixel(x, y, z)
    local px, py, pz = CAM.GetPos()
    local fx, fy, fz = CAM.GetForwardVector()
    local rx, ry, rz = CAM.GetRightVector()
    local ux, uy, uz = CAM.GetUpVector()
    local dx, dy, dz = x - px, y - py, z - pz
    local f = dx * fx + dy * fy + dz * fz
    local t = math.tan(math.rad(R3D.GetCameraFOV()) / 2)
    local sx = (dx * rx + dy * ry + dz * rz) / f / t
    local sy = (dx * ux + dy * uy + dz * uz) / f / t
    return math.floor(400 + 400 * sx + 0.5), math.floor(300 - 400 * sy + 0.5)
end
function Game_GC()
    wait = wait + 1
    if step == 0 and wait > 2 then
        -- The sun before the level: the grid is drawn along it on loading.
        WORLD.AmbientColor(40, 40, 40, 1.0)
        WORLD.SetDirLight(0, 0, -0.8, 0.6, 0xFFFFFFFF, 1.0)
        WORLD.SetDirLight(1, 0, -1, 0, 0xFFFFFFFF, 0.0)
        print("LOAD " .. tostring(Game:LoadLevel("DM_Sacred")))
        print("ENV " .. tostring(YardShadows.Env))
        CAM.SetPos(29.5, 6, 5)
        CAM.SetAng(0, 90, 0)
        step, wait = 1, 0
    elseif step == 1 and wait > 15 then
        -- The south wall's top edge (y = 8, z = 0) throws its shadow to
        -- z = 8 · 0.6 / 0.8 = 6.
        print(string.format("SHADE %d %d", pixel(29.5, 0, 3)))
        print(string.format("LIT %d %d", pixel(29.5, 0, 7.5)))
        step = 2
    elseif step == 2 and mark("shot1") then
        ENVIRONMENT.SetShadows(YardShadows.Env, 0, false)
        step, wait = 3, 0
    elseif step == 3 and wait > 10 then
        print("OFF")
        step = 4
    elseif step == 4 and mark("shot2") then
        Exit()
    end
end
LUA

(cd / && exec timeout --foreground "$(time_left)" "$TREE/Bin/Grimhold" >"$TREE/out" 2>&1) &
GAME=$!
level() { # file x y
    convert "$1" -format "%[fx:int(255*p{$2,$3}.g+0.5)]" info: 2>/dev/null
}

wait_for_out LIT || { cat "$TREE/out"; echo "FAIL: the level did not load"; exit 1; }
launcher_shot "$TREE/grid.png"
touch "$TREE/shot1"
wait_for_out OFF || { cat "$TREE/out"; echo "FAIL: the script did not switch the grid off"; exit 1; }
launcher_shot "$TREE/nogrid.png"
touch "$TREE/shot2"
wait_for_end "$GAME"
wait "$GAME"
RC=$?
GAME=
OUT=$(cat "$TREE/out")
[ -n "${KEEP_SHOTS:-}" ] && cp "$TREE"/*.png "$KEEP_SHOTS"/

read -r _ SX SY <<<"$(grep '^SHADE' "$TREE/out")"
read -r _ LX LY <<<"$(grep '^LIT' "$TREE/out")"
SHADE_ON=$(level "$TREE/grid.png" "$SX" "$SY")
LIT_ON=$(level "$TREE/grid.png" "$LX" "$LY")
LIT_OFF=$(level "$TREE/nogrid.png" "$LX" "$LY")
# Albedo 128 under the white sun at cos = 0.8 and the ambient 40: 128 ·
# (0.8 + 40/255); the box light's green 0x50 adds 128 · 0.8 · 80/255.
SUN=$((128 * 800 / 1000 + 128 * 40 / 255))
BOX=$((SUN + 128 * 800 * 80 / 1000 / 255))
near() { [ -n "$1" ] && [ "$1" -ge $(($2 - $3)) ] && [ "$1" -le $(($2 + $3)) ]; }

check_contains "the sample level loads" "$OUT" "LOAD true"
case "$OUT" in *"ENV nil"*) fail "the yard's environment is not made" ;; *) echo "ok: the yard's environment is made" ;; esac
check_eq "the game ends through the script" "0" "$RC"
near "$SHADE_ON" $SUN 6 && echo "ok: the floor in the wall's shadow has the sun alone ($SHADE_ON, about $SUN)" ||
    fail "floor in the wall's shadow at ($SX, $SY) shows $SHADE_ON, expected about $SUN"
near "$LIT_ON" $BOX 6 && echo "ok: the floor outside it has the box light too ($LIT_ON, about $BOX)" ||
    fail "floor outside the shadow at ($LX, $LY) shows $LIT_ON, expected about $BOX"
near "$LIT_OFF" $SUN 6 && echo "ok: with the grid off the same floor has the sun alone ($LIT_OFF)" ||
    fail "floor with the grid off shows $LIT_OFF, expected about $SUN"
[ "$FAILED" -eq 0 ] || echo "$OUT"
[ "$FAILED" -eq 0 ] || { echo "$FAILED checks failed"; exit 1; }
echo "all checks passed"
