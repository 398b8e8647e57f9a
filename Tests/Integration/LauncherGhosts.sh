#!/usr/bin/env bash
# Grimhold draws the sample level under a virtual X display on the render
# device given, with the sample model standing on the floor ahead of the
# camera and flagged for the ghost pass (ENTITY.EnableDemonic). With
# WORLD.EnableGhostsFX(1) the ghost's trail, a grey of the model's skin, is
# added over the frame: the model's pixels grow brighter, the floor away
# from it keeps its level, and nothing anywhere grows darker. With the
# ghosts off again the frame is as before.
#   LauncherGhosts.sh BUILD DEVICE
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
DEVICE=${2:-1}
launcher_screen "$BUILD" 801 850
# The level's surfaces in the plain grey a missing texture draws.
rm -rf "$TREE/Data/Textures/Levels"
printf 'RenderDevice = %s\n' "$DEVICE" >"$TREE/Bin/config.ini"

# The script waits for the test's marks between the steps and counts the
# frames drawn with the ghosts on: the trail adds a fifth of the ghost a
# frame, so after 30 frames it shows above 99 % of it.
cat > "$TREE/Data/LScripts/Loader.lua" <<LUA
DoFile("../Data/LScripts/Game.lua")
io.stdout:setvbuf("line")
local step, wait = 0, 0
$(launcher_lua_mark)
$(launcher_lua_pixel)
function Game_GC()
    wait = wait + 1
    if step == 0 and wait > 2 then
        print("LOAD " .. tostring(Game:LoadLevel("DM_Sacred")))
        WORLD.AmbientColor(40, 40, 40, 1.0)
        WORLD.SetDirLight(0, 0, -1, 0, 0xFFFFFFFF, 1.0)
        WORLD.SetDirLight(1, 0, -1, 0, 0xFFFFFFFF, 0.0)
        CAM.SetPos(4, 2, 4)
        CAM.SetAng(0, 0, 0)
        local fx, _, fz = CAM.GetForwardVector()
        local id = ENTITY.Create(4, "sample_chain", "ghost")
        print("MODEL " .. tostring(id and id ~= 0))
        WORLD.AddEntity(id)
        ENTITY.SetPosition(id, 4 + fx * 3, 0, 4 + fz * 3)
        ENTITY.EnableDemonic(id, true)
        -- A floor point well to the side of the model, and the frame's
        -- centre line through the model.
        print(string.format("FLOOR %d %d", pixel(4 + fx * 3 - 2.5 * fz, 0, 4 + fz * 3 + 2.5 * fx)))
        step, wait = 1, 0
    elseif step == 1 and wait > 10 then
        print("PLAIN")
        step = 2
    elseif step == 2 and mark("plain") then
        WORLD.EnableGhostsFX(1)
        step, wait = 3, 0
    elseif step == 3 and wait > 30 then
        print("GHOSTS")
        step = 4
    elseif step == 4 and mark("ghosts") then
        WORLD.EnableGhostsFX(0)
        step, wait = 5, 0
    elseif step == 5 and wait > 10 then
        print("OFF")
        step = 6
    elseif step == 6 and mark("off") then
        Exit()
    end
end
LUA

launcher_run +map DM_Sacred
# The level loads, the frames with the ghosts come, the ghosts go off.
launcher_phases plain ghosts off || { echo "FAIL: the launcher stopped short"; exit 1; }
launcher_end

# Between two screenshots: how many pixels grew brighter by more than 24 in
# their grey, how many grew darker by more than 6, and the grey at a point
# in each.
compare_shots() { # before after x y
    python3 - "$(dirname "$0")" "$@" <<'PY'
import sys
sys.path.insert(0, sys.argv.pop(1))
from pixels import read_raw
w, h, a = read_raw(sys.argv[1])
w2, h2, b = read_raw(sys.argv[2])
if (w, h) != (w2, h2):
    print("size", w, h, w2, h2)
    sys.exit(0)
brighter = darker = 0
for i in range(0, w * h * 3, 3):
    d = (b[i] + b[i + 1] + b[i + 2] - a[i] - a[i + 1] - a[i + 2]) / 3
    if d > 24:
        brighter += 1
    elif d < -6:
        darker += 1
x, y = int(sys.argv[3]), int(sys.argv[4])
i = (y * w + x) * 3
print(brighter, darker, (a[i] + a[i + 1] + a[i + 2]) // 3, (b[i] + b[i + 1] + b[i + 2]) // 3)
PY
}

check_contains "the sample level loads" "$OUT" "LOAD true"
check_contains "the sample model is made" "$OUT" "MODEL true"
check_eq "the game ends through the script" "0" "$RC"
read -r FX FY <<<"$(sed -n 's/^FLOOR \([0-9-]*\) \([0-9-]*\).*/\1 \2/p' "$TREE/out" | head -1)"
if [ -z "${FX:-}" ] || [ "$FX" -lt 0 ] || [ "$FX" -ge 800 ] || [ "$FY" -lt 0 ] || [ "$FY" -ge 600 ]; then
    fail "the floor point beside the model is off the frame (${FX:-?}, ${FY:-?})"
    FX=10 FY=590
fi
read -r UP DOWN FLOOR_BEFORE FLOOR_AFTER <<<"$(compare_shots "$TREE/plain.ppm" "$TREE/ghosts.ppm" "$FX" "$FY")"
echo "with the ghosts: $UP pixels brighter, $DOWN darker; floor at ($FX, $FY) $FLOOR_BEFORE -> $FLOOR_AFTER"
[ -n "$UP" ] && [ "$UP" -ge 400 ] && echo "ok: the ghost's trail shows over the model" ||
    fail "only ${UP:-?} pixels grew brighter with the ghosts on"
[ -n "$DOWN" ] && [ "$DOWN" -le 20 ] && echo "ok: the trail only adds to the frame" ||
    fail "${DOWN:-?} pixels grew darker with the ghosts on"
near() { [ -n "$1" ] && [ "$1" -ge $(($2 - $3)) ] && [ "$1" -le $(($2 + $3)) ]; }
near "$FLOOR_AFTER" "${FLOOR_BEFORE:-0}" 3 && echo "ok: the floor away from the model keeps its level" ||
    fail "the floor beside the model went from ${FLOOR_BEFORE:-?} to ${FLOOR_AFTER:-?}"
read -r UP DOWN _ _ <<<"$(compare_shots "$TREE/plain.ppm" "$TREE/off.ppm" "$FX" "$FY")"
[ -n "$UP" ] && [ "$UP" -le 20 ] && [ "$DOWN" -le 20 ] && echo "ok: with the ghosts off the frame is as before" ||
    fail "with the ghosts off ${UP:-?} pixels are brighter and ${DOWN:-?} darker than before"
[ "$FAILED" -eq 0 ] || echo "$OUT"
[ "$FAILED" -eq 0 ] || { echo "$FAILED checks failed"; exit 1; }
echo "all checks passed"
