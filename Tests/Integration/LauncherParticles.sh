#!/usr/bin/env bash
# Grimhold draws the sample level's effects under a virtual X display, on
# the render device given. The world all but stops (a ten-thousandth of its
# speed) once the wisp has streaked across the pond: a screenshot with
# everything, one with the trail taken out and one with the wisp taken out
# too differ along the streak where the script projects the trail and where
# it projects the wisp. The corona on the blinking light shows where it
# projects while the camera sees the light, and has faded there once the
# hall's pillar hides it.
#   LauncherParticles.sh BUILD DEVICE
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
DEVICE=${2:-1}
for tool in Xvfb xdotool import convert python3; do
    command -v $tool >/dev/null || { echo "skipped: $tool missing"; exit 77; }
done
make_tree "$BUILD"
printf 'RenderDevice = %s\n' "$DEVICE" >"$TREE/Bin/config.ini"
XVFB=
GAME=
trap 'kill $GAME $XVFB 2>/dev/null; wait_programs || STOP_FAILED=1; rm -rf "$TREE"; [ -z "${STOP_FAILED:-}" ] || exit 1' EXIT
start_virtual_display 420 470 800x600

cat > "$TREE/Data/LScripts/Loader.lua" <<LUA
DoFile("../Data/LScripts/Game.lua")
io.stdout:setvbuf("line")
local step, wait = 0, 0
local function mark(name)
    local f = io.open("$TREE/" .. name)
    if f then f:close() return true end
    return false
end
local function screen(label, x, y, z)
    local sx, sy = R3D.VectorToScreen(x, y, z)
    print(label .. " " .. math.floor(sx + 0.5) .. " " .. math.floor(sy + 0.5))
end
-- Heading 0 looks along -z, heading 90 along +x.
local function look(x, y, z, heading) CAM.SetPos(x, y, z) CAM.SetAng(heading, 0, 0) end
local A, B = 24.6, 27.4
function Game_GC()
    wait = wait + 1
    if step == 0 and wait > 2 then
        print("LOAD " .. tostring(Game:LoadLevel("DM_Sacred")))
        WORLD.AmbientColor(40, 40, 40, 1.0)
        WORLD.SetDirLight(0, 0, -1, 0, 0xFFFFFFFF, 0.0)
        WORLD.SetDirLight(1, 0, -1, 0, 0xFFFFFFFF, 0.0)
        look(26, 1.5, 9, 0)
        step, wait = 1, 0
    elseif step == 1 then
        -- The wisp streaks from A to B along the pond, then the world stops.
        local t = math.min(wait / 40, 1)
        ENTITY.SetPosition(WORLD.FindEntityByName("sample_wisp"), A + (B - A) * t, 1.5, 3)
        if t >= 1 then INP.SetTimeMultiplier(0.0001) step, wait = 2, 0 end
    elseif step == 2 and wait > 5 then
        screen("WISP", B, 1.5, 3)
        for i, f in ipairs({0.2, 0.35, 0.5, 0.65, 0.8}) do
            screen("TRAIL" .. i, A + (B - A) * f, 1.5, 3)
        end
        print("SHOT1")
        step = 3
    elseif step == 3 and mark("shot1") then
        WORLD.RemoveEntity(WORLD.FindEntityByName("sample_wisp_trail"))
        step, wait = 4, 0
    elseif step == 4 and wait > 5 then
        print("SHOT2")
        step = 5
    elseif step == 5 and mark("shot2") then
        WORLD.RemoveEntity(WORLD.FindEntityByName("sample_wisp"))
        step, wait = 6, 0
    elseif step == 6 and wait > 5 then
        print("SHOT3")
        step = 7
    elseif step == 7 and mark("shot3") then
        -- Time runs again: the corona fades in while the camera sees it.
        INP.SetTimeMultiplier(1)
        look(3, 2, 11, 90)
        step, wait = 8, 0
    elseif step == 8 and wait > 40 then
        screen("SEEN", 14, 6, 8)
        print("SHOT4")
        step = 9
    elseif step == 9 and mark("shot4") then
        -- Behind the pillar: the ray to the light is cut and it fades out.
        look(3, 2, 7, 90)
        step, wait = 10, 0
    elseif step == 10 and wait > 40 then
        screen("HIDDEN", 14, 6, 8)
        print("SHOT5")
        step = 11
    elseif step == 11 and mark("shot5") then
        Exit()
    end
end
LUA

(cd / && exec timeout --foreground "$(time_left)" "$TREE/Bin/Grimhold" +map DM_Sacred >"$TREE/out" 2>&1) &
GAME=$!
for n in 1 2 3 4 5; do
    wait_for_out "SHOT$n" || { cat "$TREE/out"; echo "FAIL: the script did not reach shot $n"; exit 1; }
    launcher_shot "$TREE/shot$n.png"
    convert "$TREE/shot$n.png" "$TREE/shot$n.ppm"
    touch "$TREE/shot$n"
done
wait_for_end "$GAME"
wait "$GAME"
RC=$?
GAME=
OUT=$(cat "$TREE/out")
at() { grep "^$1 " "$TREE/out" | tail -1 | cut -d' ' -f2-; }
# The brightest channel sum in a 13 x 13 box about the point, in one shot
# less that of another (or 0 without one).
brighter() { # shot other x y
    python3 - "$TREE/$1.ppm" "${2:+$TREE/$2.ppm}" "$3" "$4" <<'PY'
import sys
def read(path):
    data = open(path, 'rb').read()
    parts, at = [], 0
    while len(parts) < 4:
        while data[at:at + 1].isspace(): at += 1
        start = at
        while not data[at:at + 1].isspace(): at += 1
        parts.append(data[start:at])
    w, h = int(parts[1]), int(parts[2])
    return w, h, data[at + 1:]
w, h, a = read(sys.argv[1])
b = read(sys.argv[2])[2] if sys.argv[2] else None
x, y = int(sys.argv[3]), int(sys.argv[4])
best = -999
for yy in range(max(0, y - 6), min(h, y + 7)):
    for xx in range(max(0, x - 6), min(w, x + 7)):
        i = (yy * w + xx) * 3
        d = sum(a[i:i + 3]) - (sum(b[i:i + 3]) if b else 0)
        best = max(best, d)
print(best)
PY
}
check_contains "the sample level loads" "$OUT" "LOAD true"
check_eq "the game ends through the script" "0" "$RC"
read -r WX WY <<<"$(at WISP)"
read -r SX SY <<<"$(at SEEN)"
read -r HX HY <<<"$(at HIDDEN)"
# The trail's glow varies along its length with the age of its nodes (how
# long the streak's frames took): the brightest of five points along it.
TRAIL_GAIN=-999
for i in 1 2 3 4 5; do
    read -r X Y <<<"$(at TRAIL$i)"
    G=$(brighter shot1 shot2 "$X" "$Y")
    [ "$G" -gt "$TRAIL_GAIN" ] && TRAIL_GAIN=$G TX=$X TY=$Y
done
WISP_GAIN=$(brighter shot2 shot3 "$WX" "$WY")
SEEN=$(brighter shot4 "" "$SX" "$SY")
HIDDEN=$(brighter shot5 "" "$HX" "$HY")
[ "${TRAIL_GAIN:-0}" -ge 60 ] && echo "ok: the trail shows along its path (+$TRAIL_GAIN at $TX, $TY)" ||
    fail "the trail adds $TRAIL_GAIN at $TX, $TY"
[ "${WISP_GAIN:-0}" -ge 60 ] && echo "ok: the wisp shows where it projects (+$WISP_GAIN at $WX, $WY)" ||
    fail "the wisp adds $WISP_GAIN at $WX, $WY"
[ "${SEEN:-0}" -ge 400 ] && echo "ok: the corona shows where the light projects ($SEEN at $SX, $SY)" ||
    fail "the corona in view: $SEEN at $SX, $SY"
[ "${HIDDEN:-999}" -le 150 ] && echo "ok: behind the pillar the corona has faded ($HIDDEN at $HX, $HY)" ||
    fail "the hidden corona: $HIDDEN at $HX, $HY"
[ "$FAILED" -eq 0 ] || echo "$OUT"
[ "$FAILED" -eq 0 ] || { echo "$FAILED checks failed"; exit 1; }
echo "all checks passed"
