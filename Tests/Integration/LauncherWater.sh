#!/usr/bin/env bash
# Grimhold draws the sample level's pond under a virtual X display: looking
# down at it from the yard's south side, two screenshots taken half a
# second of game time apart differ on the water (its waves move) and not
# on the floor around it; the water is tinted by its record (bluer than
# the floor beside it) and mirrors the sky (bluer than once the sky is
# switched off).
#   LauncherWater.sh BUILD DEVICE
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
DEVICE=$2
launcher_device_screen "$BUILD" "$DEVICE" 641 700 800x600

cat > "$TREE/Data/LScripts/Loader.lua" <<LUA
DoFile("../Data/LScripts/Game.lua")
-- The pond's set-up alone (its shot ripples need no weapon here).
Weapon = { Shoot = function() end }
DoFile("../Data/LScripts/Sample/Water.lua")
DoFile("../Data/LScripts/Sample/Sky.lua")
io.stdout:setvbuf("line")
local step, wait, clock = 0, 0, 0
local tick = Game_Tick
function Game_Tick(dt)
    tick(dt)
    clock = clock + dt
end
local function mark(name)
    local f = io.open("$TREE/" .. name)
    if f then f:close() return true end
    return false
end
function Game_GC()
    wait = wait + 1
    if step == 0 and wait > 2 then
        print("LOAD " .. tostring(Game:LoadLevel("DM_Sacred")))
        print("SKY " .. tostring(Sky.Layers))
        -- Over the yard's south strip, looking north and down at the pond.
        CAM.SetPos(26, 2.5, 0.6)
        CAM.SetAng(180, 35, 0)
        step, wait = 1, 0
    elseif step == 1 and wait > 20 then
        print("FIRST")
        step = 2
    elseif step == 2 and mark("shot1") then
        clock = 0
        step = 3
    elseif step == 3 and clock >= 0.5 then
        print("SECOND")
        step = 4
    elseif step == 4 and mark("shot2") then
        -- The sky off: the mirror loses it.
        WORLD.SetupSky(0)
        step, wait = 5, 0
    elseif step == 5 and wait > 5 then
        print("THIRD")
        step = 6
    elseif step == 6 and mark("shot3") then
        Exit()
    end
end
LUA

launcher_run +map DM_Sacred
wait_for_out FIRST || { cat "$TREE/out"; echo "FAIL: the level did not load"; exit 1; }
launcher_shot "$TREE/a.png"
[ -n "${GH_KEEP_SHOT:-}" ] && cp "$TREE/a.png" "$GH_KEEP_SHOT"
touch "$TREE/shot1"
wait_for_out SECOND || { cat "$TREE/out"; echo "FAIL: the game did not go on"; exit 1; }
launcher_shot "$TREE/b.png"
touch "$TREE/shot2"
wait_for_out THIRD || { cat "$TREE/out"; echo "FAIL: the game did not go on without the sky"; exit 1; }
launcher_shot "$TREE/c.png"
touch "$TREE/shot3"
wait_for_end "$GAME"
wait "$GAME"
RC=$?
GAME=
OUT=$(cat "$TREE/out")

convert "$TREE/a.png" "$TREE/b.png" -compose difference -composite "$TREE/d.png"
# The pond fills the middle of the lower half; the floor lies beside and
# below it.
changed() { # WxH+X+Y: the number of pixels that differ by more than 4
    convert "$TREE/d.png" -crop "$1" +repage -threshold 1.6% -format "%[fx:int(mean*w*h+0.5)]" info:
}
POND=$(changed 400x120+200+330)
FLOOR=$(changed 800x50+0+545)
FLOOR_SIDE=$(changed 80x200+0+300)
BLUE=$(convert "$TREE/a.png" -format "%[fx:int(255*(p{400,400}.b-p{400,400}.r)+0.5)]" info:)
FLOOR_BLUE=$(convert "$TREE/a.png" -format "%[fx:int(255*(p{400,580}.b-p{400,580}.r)+0.5)]" info:)
# The pond's mean blue over red with the sky and with the sky switched off.
pond_blue() { convert "$1" -crop 400x120+200+330 +repage -format "%[fx:int(255*(mean.b-mean.r)+0.5)]" info:; }
SKY_BLUE=$(pond_blue "$TREE/b.png")
NO_SKY_BLUE=$(pond_blue "$TREE/c.png")

check_eq "the game ends through the script" "0" "$RC"
check_contains "the sample level loads" "$OUT" "LOAD true"
[ "${POND:-0}" -ge 20 ] && echo "ok: $POND pond pixels change in half a second" || fail "only ${POND:-0} pond pixels changed"
check_eq "the floor below the pond stays as it was" "0" "${FLOOR:-x}"
check_eq "the floor beside the pond stays as it was" "0" "${FLOOR_SIDE:-x}"
[ "${BLUE:-0}" -ge $((${FLOOR_BLUE:-0} + 10)) ] && echo "ok: the water is bluer than the floor ($BLUE against $FLOOR_BLUE)" ||
    fail "water blue-red ${BLUE:-?}, floor ${FLOOR_BLUE:-?}"
[ "${SKY_BLUE:-0}" -ge $((${NO_SKY_BLUE:-0} + 10)) ] &&
    echo "ok: the pond mirrors the sky (blue-red $SKY_BLUE with it, $NO_SKY_BLUE without)" ||
    fail "the pond does not mirror the sky (blue-red ${SKY_BLUE:-?} with it, ${NO_SKY_BLUE:-?} without)"
check_contains "the sky loads" "$OUT" "SKY 1"
[ "$FAILED" -eq 0 ] || echo "$OUT"
[ "$FAILED" -eq 0 ] || { echo "$FAILED checks failed"; exit 1; }
echo "all checks passed"
