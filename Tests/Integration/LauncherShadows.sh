#!/usr/bin/env bash
# Grimhold draws the sample level's hall under a virtual X display with the
# sun's shadows (Shadows = 2 in config.ini), on the render device given: the
# camera looks straight down beside the pillar, the sun shines 30 degrees
# from straight up along -x. The floor point the script works out as lying
# in the pillar's shadow shows the ambient level; one beside the shadow and
# the same point with R3D.EnableShadows(0) show the sunlit level; the game
# keeps running after R3D.EnableShadows(3).
#   LauncherShadows.sh BUILD DEVICE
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
start_virtual_display 391 440 800x600

cat > "$TREE/Data/LScripts/Loader.lua" <<LUA
DoFile("../Data/LScripts/Game.lua")
DoFile("../Data/LScripts/Sample/Shadows.lua")
io.stdout:setvbuf("line")
local step, wait = 0, 0
local function mark(name)
    local f = io.open("$TREE/" .. name)
    if f then f:close() return true end
    return false
end
-- The window pixel of a world point, from the camera's axes and field of
-- view (the frame is 800 x 600).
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
        print("LOAD " .. tostring(Game:LoadLevel("DM_Sacred")))
        WORLD.AmbientColor(40, 40, 40, 1.0)
        -- 30 degrees from straight up, travelling towards -x.
        WORLD.SetDirLight(0, -0.5, -0.8660254, 0, 0xFFFFFFFF, 1.0)
        WORLD.SetDirLight(1, 0, -1, 0, 0xFFFFFFFF, 0.0)
        CAM.SetPos(3, 5, 7)
        CAM.SetAng(0, 90, 0)
        step, wait = 1, 0
    elseif step == 1 and wait > 15 then
        -- The pillar stands from (6, 0, 6) to (8, 8, 8): the floor from x =
        -- 6 - 8 tan 30 = 1.38 to 6 between z = 6 and 8 lies in its shadow.
        print(string.format("SHADE %d %d", pixel(4, 0, 7)))
        print(string.format("BESIDE %d %d", pixel(4, 0, 9.5)))
        step = 2
    elseif step == 2 and mark("shot1") then
        R3D.EnableShadows(0)
        step, wait = 3, 0
    elseif step == 3 and wait > 10 then
        print("OFF")
        step = 4
    elseif step == 4 and mark("shot2") then
        R3D.EnableShadows(3)
        step, wait = 5, 0
    elseif step == 5 and wait > 10 then
        print("LEVEL3")
        Exit()
    end
end
LUA

(cd / && exec timeout --foreground "$(time_left)" "$TREE/Bin/Grimhold" >"$TREE/out" 2>&1) &
GAME=$!
level() { # file x y
    convert "$1" -format "%[fx:int(255*p{$2,$3}.g+0.5)]" info: 2>/dev/null
}

wait_for_out BESIDE || { cat "$TREE/out"; echo "FAIL: the level did not load"; exit 1; }
launcher_shot "$TREE/shadowed.png"
touch "$TREE/shot1"
wait_for_out OFF || { cat "$TREE/out"; echo "FAIL: the script did not switch the shadows off"; exit 1; }
launcher_shot "$TREE/unshadowed.png"
touch "$TREE/shot2"
wait_for_end "$GAME"
wait "$GAME"
RC=$?
GAME=
OUT=$(cat "$TREE/out")
[ -n "${KEEP_SHOTS:-}" ] && cp "$TREE"/*.png "$KEEP_SHOTS"/

read -r _ SX SY <<<"$(grep '^SHADE' "$TREE/out")"
read -r _ BX BY <<<"$(grep '^BESIDE' "$TREE/out")"
SHADE_ON=$(level "$TREE/shadowed.png" "$SX" "$SY")
BESIDE_ON=$(level "$TREE/shadowed.png" "$BX" "$BY")
SHADE_OFF=$(level "$TREE/unshadowed.png" "$SX" "$SY")
# Albedo 128 under a white light at 30 degrees and the ambient 40: 128 ·
# (cos 30 + 40/255); the ambient alone: 128 · 40 / 255.
LIT=$((128 * 866 / 1000 + 128 * 40 / 255))
AMB=$((128 * 40 / 255))
near() { [ -n "$1" ] && [ "$1" -ge $(($2 - $3)) ] && [ "$1" -le $(($2 + $3)) ]; }

check_contains "the sample level loads" "$OUT" "LOAD true"
check_contains "the game runs on after R3D.EnableShadows(3)" "$OUT" "LEVEL3"
check_eq "the game ends through the script" "0" "$RC"
near "$SHADE_ON" $AMB 6 && echo "ok: the floor in the pillar's shadow shows the ambient $SHADE_ON (about $AMB)" ||
    fail "floor in the pillar's shadow at ($SX, $SY) shows $SHADE_ON, expected about $AMB"
near "$BESIDE_ON" $LIT 6 && echo "ok: the floor beside the shadow is sunlit ($BESIDE_ON, about $LIT)" ||
    fail "floor beside the shadow at ($BX, $BY) shows $BESIDE_ON, expected about $LIT"
near "$SHADE_OFF" $LIT 6 && echo "ok: with shadows off the same floor is sunlit ($SHADE_OFF)" ||
    fail "floor with shadows off shows $SHADE_OFF, expected about $LIT"
[ "$FAILED" -eq 0 ] || echo "$OUT"
[ "$FAILED" -eq 0 ] || { echo "$FAILED checks failed"; exit 1; }
echo "all checks passed"
