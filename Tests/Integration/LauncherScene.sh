#!/usr/bin/env bash
# Grimhold draws the sample level under a virtual X display: the camera
# stands in the hall at eye height looking at a wall, a white light shines
# straight down. A screenshot of the window shows the floor lit (albedo 128
# times the light plus the ambient 40 / 255) and the wall, which the light
# does not reach, at the ambient level alone; with the light switched off
# the floor falls to the ambient level too; a point light over the floor
# then lights the floor under it and leaves the top of the wall dark.
#   LauncherScene.sh BUILD
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
for tool in Xvfb xdotool import convert; do
    command -v $tool >/dev/null || { echo "skipped: $tool missing"; exit 77; }
done
make_tree "$BUILD"
# The level's surfaces in the plain grey a missing texture draws: the light
# levels below are worked out for that albedo.
rm -rf "$TREE/Data/Textures/Levels"
XVFB=
GAME=
trap 'kill $GAME $XVFB 2>/dev/null; wait_programs || STOP_FAILED=1; rm -rf "$TREE"; [ -z "${STOP_FAILED:-}" ] || exit 1' EXIT
# A screen of the sample configuration's mode: the frame fills it.
start_virtual_display 341 390 800x600

# The script waits for the test's marks between the steps.
cat > "$TREE/Data/LScripts/Loader.lua" <<LUA
DoFile("../Data/LScripts/Game.lua")
io.stdout:setvbuf("line")
local step, wait = 0, 0
local function mark(name)
    local f = io.open("$TREE/" .. name)
    if f then f:close() return true end
    return false
end
function Game_GC()
    wait = wait + 1
    if step == 0 and wait > 2 then
        print("LOAD " .. tostring(Game:LoadLevel("DM_Sacred")))
        WORLD.AmbientColor(40, 40, 40, 1.0)
        WORLD.SetDirLight(0, 0, -1, 0, 0xFFFFFFFF, 1.0)
        WORLD.SetDirLight(1, 0, -1, 0, 0xFFFFFFFF, 0.0)
        CAM.SetPos(4, 2, 4)
        CAM.SetAng(0, 0, 0)
        step, wait = 1, 0
    elseif step == 1 and wait > 10 then
        print("LIT")
        step = 2
    elseif step == 2 and mark("shot1") then
        WORLD.SetDirLight(0, 0, -1, 0, 0xFFFFFFFF, 0.0)
        step, wait = 3, 0
    elseif step == 3 and wait > 10 then
        print("DARK")
        step = 4
    elseif step == 4 and mark("shot2") then
        -- A point light of radius 2 a metre over the floor point that the
        -- bottom of the frame shows, 3.08 ahead of the camera.
        local fx, fy, fz = CAM.GetForwardVector()
        local l = ENTITY.Create(2)
        WORLD.AddEntity(l)
        LIGHT.Setup(l, 2, 0xFFFFFFFF, 0, -1, 0, 1.0)
        LIGHT.SetFalloff(l, 0, 2)
        ENTITY.SetPosition(l, 4 + fx * 3.08, 1, 4 + fz * 3.08)
        step, wait = 5, 0
    elseif step == 5 and wait > 10 then
        print("POINT")
        step = 6
    elseif step == 6 and mark("shot3") then
        Exit()
    end
end
LUA

(cd / && exec timeout --foreground "$(time_left)" "$TREE/Bin/Grimhold" +map DM_Sacred >"$TREE/out" 2>&1) &
GAME=$!
# The grey level of a pixel (the frame is grey: all three channels alike).
level() { # file x y
    convert "$1" -format "%[fx:int(255*p{$2,$3}.g+0.5)]" info: 2>/dev/null
}

wait_for_out LIT || { cat "$TREE/out"; echo "FAIL: the level did not load"; exit 1; }
launcher_shot "$TREE/lit.png"
touch "$TREE/shot1"
wait_for_out DARK || { cat "$TREE/out"; echo "FAIL: the script did not switch the light off"; exit 1; }
launcher_shot "$TREE/dark.png"
touch "$TREE/shot2"
wait_for_out POINT || { cat "$TREE/out"; echo "FAIL: the script did not place the point light"; exit 1; }
launcher_shot "$TREE/point.png"
touch "$TREE/shot3"
for _ in $(seq 1 100); do kill -0 "$GAME" 2>/dev/null || break; sleep 0.1; done
wait "$GAME"
RC=$?
GAME=
OUT=$(cat "$TREE/out")

# The 800 x 600 frame: the wall ahead at the centre and the top, the floor at the bottom.
FLOOR_LIT=$(level "$TREE/lit.png" 400 560)
WALL_LIT=$(level "$TREE/lit.png" 400 300)
TOP_LIT=$(level "$TREE/lit.png" 400 40)
FLOOR_DARK=$(level "$TREE/dark.png" 400 560)
FLOOR_POINT=$(level "$TREE/point.png" 400 560)
TOP_POINT=$(level "$TREE/point.png" 400 40)
# Albedo 128 under a white light and the ambient 40: 128 · (1 + 40/255);
# the ambient alone: 128 · 40 / 255.
LIT=$((128 + 128 * 40 / 255))
AMB=$((128 * 40 / 255))
near() { [ -n "$1" ] && [ "$1" -ge $(($2 - $3)) ] && [ "$1" -le $(($2 + $3)) ]; }

check_contains "the sample level loads" "$OUT" "LOAD true"
check_eq "the game ends through the script" "0" "$RC"
near "$FLOOR_LIT" $LIT 6 && echo "ok: the lit floor shows $FLOOR_LIT (about $LIT)" || fail "lit floor $FLOOR_LIT, expected about $LIT"
near "$WALL_LIT" $AMB 5 && echo "ok: the wall the light does not reach shows the ambient $WALL_LIT (about $AMB)" ||
    fail "wall $WALL_LIT, expected about $AMB"
near "$TOP_LIT" $AMB 5 && echo "ok: the top of the wall is at the ambient level too" || fail "top $TOP_LIT, expected about $AMB"
near "$FLOOR_DARK" $AMB 5 && echo "ok: with the light off the floor falls to the ambient $FLOOR_DARK" ||
    fail "unlit floor $FLOOR_DARK, expected about $AMB"
[ -n "$FLOOR_POINT" ] && [ "$FLOOR_POINT" -ge $((AMB + 30)) ] && echo "ok: the floor under the point light is lit ($FLOOR_POINT)" ||
    fail "floor under the point light $FLOOR_POINT, expected well above the ambient $AMB"
near "$TOP_POINT" $AMB 5 && echo "ok: the top of the wall, out of the point light's reach, stays at the ambient" ||
    fail "top of the wall $TOP_POINT with the point light, expected about $AMB"
[ "$FAILED" -eq 0 ] || echo "$OUT"
[ "$FAILED" -eq 0 ] || { echo "$FAILED checks failed"; exit 1; }
echo "all checks passed"
