#!/usr/bin/env bash
# Grimhold draws a script's debug line over the sample level under a
# virtual X display: "Game_Render" draws a red line across the view two
# metres ahead of the camera (R3D.RenderLine, no depth test); a screenshot
# shows it at the frame's middle row and not above or below it. With the
# hook emptied the next frames show no line: nothing stays drawn.
#   LauncherLines.sh BUILD
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
for tool in Xvfb xdotool import convert; do
    command -v $tool >/dev/null || { echo "skipped: $tool missing"; exit 77; }
done
make_tree "$BUILD"
XVFB=
GAME=
trap 'kill $GAME $XVFB 2>/dev/null; wait_programs || STOP_FAILED=1; rm -rf "$TREE"; [ -z "${STOP_FAILED:-}" ] || exit 1' EXIT
start_virtual_display 391 440 800x600

cat > "$TREE/Data/LScripts/Loader.lua" <<LUA
DoFile("../Data/LScripts/Game.lua")
io.stdout:setvbuf("line")
local step, wait = 0, 0
local function mark(name)
    local f = io.open("$TREE/" .. name)
    if f then f:close() return true end
    return false
end
local function line()
    local px, py, pz = CAM.GetPos()
    local fx, fy, fz = CAM.GetForwardVector()
    -- Across the view: the horizontal perpendicular of the forward vector.
    local cx, cy, cz = px + 2 * fx, py + 2 * fy, pz + 2 * fz
    R3D.RenderLine(cx - 5 * fz, cy, cz + 5 * fx, cx + 5 * fz, cy, cz - 5 * fx, 16711680, false)
end
function Game_GC()
    wait = wait + 1
    if step == 0 and wait > 2 then
        print("LOAD " .. tostring(Game:LoadLevel("DM_Sacred")))
        WORLD.AmbientColor(40, 40, 40, 1.0)
        CAM.SetPos(4, 2, 4)
        CAM.SetAng(0, 0, 0)
        Game_Render = line
        step, wait = 1, 0
    elseif step == 1 and wait > 10 then
        print("LINE")
        step = 2
    elseif step == 2 and mark("shot1") then
        Game_Render = function() end
        step, wait = 3, 0
    elseif step == 3 and wait > 10 then
        print("GONE")
        step = 4
    elseif step == 4 and mark("shot2") then
        Exit()
    end
end
LUA

(cd / && exec timeout --foreground "$(time_left)" "$TREE/Bin/Grimhold" +map DM_Sacred >"$TREE/out" 2>&1) &
GAME=$!
# "r g" of a pixel, 0 to 255.
rg() { # file x y
    convert "$1" -format "%[fx:int(255*p{$2,$3}.r+0.5)] %[fx:int(255*p{$2,$3}.g+0.5)]" info: 2>/dev/null
}
# Whether one of the rows 297 to 302 at column x is the line's red.
red_near_middle() { # file x
    local y r g
    for y in 297 298 299 300 301 302; do
        read -r r g <<<"$(rg "$1" "$2" $y)"
        [ -n "$r" ] && [ "$r" -ge 200 ] && [ "$g" -le 80 ] && return 0
    done
    return 1
}
is_red() { # file x y
    local r g
    read -r r g <<<"$(rg "$1" "$2" "$3")"
    [ -n "$r" ] && [ "$r" -ge 200 ] && [ "$g" -le 80 ]
}

wait_for_out LINE || { cat "$TREE/out"; echo "FAIL: the level did not load"; exit 1; }
launcher_shot "$TREE/line.png"
touch "$TREE/shot1"
wait_for_out GONE || { cat "$TREE/out"; echo "FAIL: the script did not empty its hook"; exit 1; }
launcher_shot "$TREE/gone.png"
touch "$TREE/shot2"
for _ in $(seq 1 100); do kill -0 "$GAME" 2>/dev/null || break; sleep 0.1; done
wait "$GAME"
RC=$?
GAME=
OUT=$(cat "$TREE/out")

check_contains "the sample level loads" "$OUT" "LOAD true"
check_eq "the game ends through the script" "0" "$RC"
for x in 100 400 700; do
    red_near_middle "$TREE/line.png" $x && echo "ok: the line crosses column $x at the middle row" ||
        fail "no red line at column $x near row 300"
    is_red "$TREE/line.png" $x 290 && fail "red 10 rows above the line at column $x" ||
        echo "ok: nothing red above the line at column $x"
    is_red "$TREE/line.png" $x 310 && fail "red 10 rows below the line at column $x" ||
        echo "ok: nothing red below the line at column $x"
    red_near_middle "$TREE/gone.png" $x && fail "the line still shows at column $x after the hook was emptied" ||
        echo "ok: no line at column $x once the hook draws none"
done
[ "$FAILED" -eq 0 ] || echo "$OUT"
[ "$FAILED" -eq 0 ] || { echo "$FAILED checks failed"; exit 1; }
echo "all checks passed"
