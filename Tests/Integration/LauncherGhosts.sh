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
for tool in Xvfb xdotool import convert python3; do
    command -v $tool >/dev/null || { echo "skipped: $tool missing"; exit 77; }
done
make_tree "$BUILD"
# The level's surfaces in the plain grey a missing texture draws.
rm -rf "$TREE/Data/Textures/Levels"
printf 'RenderDevice = %s\n' "$DEVICE" >"$TREE/Bin/config.ini"
XVFB=
GAME=
trap 'kill $GAME $XVFB 2>/dev/null; wait 2>/dev/null; rm -rf "$TREE"' EXIT
start_virtual_display 801 850 800x600

# The script waits for the test's marks between the steps and counts the
# frames drawn with the ghosts on: the trail adds a fifth of the ghost a
# frame, so after 30 frames it shows above 99 % of it.
cat > "$TREE/Data/LScripts/Loader.lua" <<LUA
DoFile("../Data/LScripts/Game.lua")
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
    elseif step == 2 and mark("shot1") then
        WORLD.EnableGhostsFX(1)
        step, wait = 3, 0
    elseif step == 3 and wait > 30 then
        print("GHOSTS")
        step = 4
    elseif step == 4 and mark("shot2") then
        WORLD.EnableGhostsFX(0)
        step, wait = 5, 0
    elseif step == 5 and wait > 10 then
        print("OFF")
        step = 6
    elseif step == 6 and mark("shot3") then
        Exit()
    end
end
LUA

(cd / && exec timeout "$(time_left)" "$TREE/Bin/Grimhold" +map DM_Sacred >"$TREE/out" 2>&1) &
GAME=$!

wait_for_out PLAIN || { cat "$TREE/out"; echo "FAIL: the level did not load"; exit 1; }
launcher_shot "$TREE/plain.png"
touch "$TREE/shot1"
wait_for_out GHOSTS || { cat "$TREE/out"; echo "FAIL: the frames with the ghosts did not come"; exit 1; }
launcher_shot "$TREE/ghosts.png"
touch "$TREE/shot2"
wait_for_out OFF || { cat "$TREE/out"; echo "FAIL: the ghosts did not go off"; exit 1; }
launcher_shot "$TREE/off.png"
touch "$TREE/shot3"
wait_for_end "$GAME"
wait "$GAME"
RC=$?
GAME=
OUT=$(cat "$TREE/out")
for f in plain ghosts off; do convert "$TREE/$f.png" "$TREE/$f.ppm" 2>/dev/null; done

# Between two screenshots: how many pixels grew brighter by more than 24 in
# their grey, how many grew darker by more than 6, and the grey at a point
# in each.
compare_shots() { # before after x y
    python3 - "$@" <<'PY'
import sys

def read(path):
    data = open(path, 'rb').read()
    parts, at = [], 0
    while len(parts) < 4:
        while data[at:at + 1].isspace():
            at += 1
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        parts.append(data[start:at])
    w, h = int(parts[1]), int(parts[2])
    return w, h, data[at + 1:]

w, h, a = read(sys.argv[1])
w2, h2, b = read(sys.argv[2])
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
