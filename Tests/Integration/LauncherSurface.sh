#!/usr/bin/env bash
# The surface editor's engine side on screen, in Grimhold over the sample
# level under a virtual X display: the world mesh at the middle of the view
# is given a ".mat" material whose colour map is plain magenta (the
# editor's material scripts read the file and make the engine material),
# and the middle turns magenta; the material's colour map edited to plain
# green and applied again, the middle turns green; a submesh highlight lays
# its yellow over the frame, and cleared, the frame is as before.
#   LauncherSurface.sh BUILD
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
launcher_screen "$BUILD" 801 850

# The folders are the test's own: the engine looks texture paths up in
# lower case, and a folder of the build's data tree whose name differs only
# in case (unit tests leave a "test" one there) would be taken first.
mkdir -p "$TREE/Data/Scripts/Materials/SurfaceCheck" "$TREE/Data/Textures/SurfaceCheck"
printf '_Class = Simple\nTexture = SurfaceCheck/magenta.tga\n' >"$TREE/Data/Scripts/Materials/SurfaceCheck/Magenta.mat"
# 16 x 16 pictures, uncompressed true colour (blue, green, red), of one
# colour each.
python3 - "$TREE/Data/Textures/SurfaceCheck" <<'PY'
import struct, sys
w = h = 16
head = struct.pack('<BBBHHBHHHHBB', 0, 0, 2, 0, 0, 0, 0, 0, w, h, 24, 0)
for name, bgr in (('magenta', (255, 0, 255)), ('green', (0, 255, 0))):
    open(sys.argv[1] + '/' + name + '.tga', 'wb').write(head + bytes(bgr) * (w * h))
PY

cat >"$TREE/Data/LScripts/Loader.lua" <<LUA
DoFile("../Data/LScripts/Game.lua")
DoFile("../Data/LScripts/Editor/Surface.lua")
io.stdout:setvbuf("line")
local step, wait, mesh, material = 0, 0, nil, nil
$(launcher_lua_mark)
function Game_GC()
    wait = wait + 1
    if step == 0 and wait > 2 then
        print("LOAD " .. tostring(Game:LoadLevel("DM_Sacred")))
        WORLD.AmbientColor(120, 120, 120, 1.0)
        CAM.SetPos(4, 2, 4)
        CAM.SetAng(0, 0, 0)
        step, wait = 1, 0
    elseif step == 1 and wait > 10 then
        -- Traced through the physics world, not selected.
        mesh = ENTITY.Pick(400, 300, true, true)
        print("PICKED " .. tostring(mesh) .. " " .. tostring(mesh and ENTITY.GetType(mesh)))
        print("PLAIN")
        step = 2
    elseif step == 2 and mark("plain") then
        local why
        material, why = SE_Load("SurfaceCheck/Magenta")
        print("APPLIED " .. tostring(material and material:Apply({_Entity = mesh}, 0)) .. " " .. tostring(why))
        step, wait = 3, 0
    elseif step == 3 and wait > 10 then
        print("MAGENTA")
        step = 4
    elseif step == 4 and mark("magenta") then
        -- The field edited as the surface editor writes it back.
        material.Texture = "SurfaceCheck/green.tga"
        print("EDITED " .. tostring(material:Apply({_Entity = mesh}, 0)))
        step, wait = 41, 0
    elseif step == 41 and wait > 10 then
        print("GREEN")
        step = 42
    elseif step == 42 and mark("green") then
        ENTITY.HighlightSubmesh(mesh, 0)
        step, wait = 5, 0
    elseif step == 5 and wait > 10 then
        print("LIT")
        step = 6
    elseif step == 6 and mark("lit") then
        ENTITY.HighlightSubmesh(nil)
        step, wait = 7, 0
    elseif step == 7 and wait > 10 then
        print("CLEARED")
        step = 8
    elseif step == 8 and mark("cleared") then
        Exit()
    end
end
LUA

launcher_run +map DM_Sacred
launcher_phases plain magenta green lit cleared || fail "the launcher stopped short"
launcher_end
check_contains "the sample level loads" "$OUT" "LOAD true"
check_contains "a world mesh at the middle" "$OUT" "PICKED "
case "$(grep -m1 '^PICKED' "$TREE/out")" in *" 1") echo "ok: it is a world mesh" ;; *) fail "the middle is no world mesh" ;; esac
check_contains "the material is read and applied" "$OUT" "APPLIED true"
check_contains "the edited material is applied" "$OUT" "EDITED true"
# Compares two screenshots: how many pixels of the middle 200 x 100 of the
# second are magenta (red and blue well above green) and green, and how many
# pixels of the whole frame turned yellower (red and green up by 40, blue
# not) from the first.
compare() { # first second
    python3 - "$(dirname "$0")" "$1" "$2" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from pixels import read
w, h, a = read(sys.argv[2])
_, _, b = read(sys.argv[3])
magenta = green = yellower = 0
for y in range(h):
    for x in range(w):
        r0, g0, b0 = a(x, y)
        r1, g1, b1 = b(x, y)
        middle = w // 2 - 100 <= x < w // 2 + 100 and h // 2 - 50 <= y < h // 2 + 50
        if middle and r1 > g1 + 60 and b1 > g1 + 60:
            magenta += 1
        if middle and g1 > r1 + 60 and g1 > b1 + 60:
            green += 1
        if r1 - r0 > 40 and g1 - g0 > 40 and b1 - b0 < 20:
            yellower += 1
print(magenta, green, yellower)
PY
}
read -r M0 G0 _ <<<"$(compare "$TREE/plain.ppm" "$TREE/plain.ppm")"
read -r M1 _ _ <<<"$(compare "$TREE/plain.ppm" "$TREE/magenta.ppm")"
read -r M2 G2 _ <<<"$(compare "$TREE/plain.ppm" "$TREE/green.ppm")"
read -r _ _ Y3 <<<"$(compare "$TREE/green.ppm" "$TREE/lit.ppm")"
read -r _ _ Y4 <<<"$(compare "$TREE/green.ppm" "$TREE/cleared.ppm")"
echo "middle pixels: magenta $M0/$M1/$M2, green $G0/$G2; yellower pixels: lit $Y3, cleared $Y4"
[ "$M0" -lt 500 ] && [ "$G0" -lt 500 ] && echo "ok: the middle is neither magenta nor green at first" ||
    fail "the middle was magenta or green before the material"
[ "$M1" -ge 10000 ] && echo "ok: the material's colour map shows" || fail "the material's colour map does not show"
[ "$G2" -ge 10000 ] && [ "$M2" -lt 500 ] && echo "ok: the edited colour map shows" || fail "the edit does not show"
[ "$Y3" -ge 2000 ] && echo "ok: the highlight shows" || fail "the highlight does not show"
[ "$Y4" -lt 200 ] && echo "ok: the highlight is gone once cleared" || fail "the highlight stays after clearing"
[ "$FAILED" -eq 0 ] || echo "$OUT" | tail -30
exit $FAILED
