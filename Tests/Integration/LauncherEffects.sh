#!/usr/bin/env bash
# Grimhold draws the sample level under a virtual X display, the floor in
# the plain grey a missing texture draws under a white light; "sepia" typed
# into the console (keys sent from outside with xdotool) switches the sepia
# effect on, after which a screenshot shows the floor pixel as the sepia
# tone of its grey before: (1.2 v, v, 0.8 v). "noeffects" switches it off
# again and the grey comes back.
#   LauncherEffects.sh BUILD
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
for tool in Xvfb xdotool import convert; do
    command -v $tool >/dev/null || { echo "skipped: $tool missing"; exit 77; }
done
make_tree "$BUILD"
rm -rf "$TREE/Data/Textures/Levels"
XVFB=
GAME=
trap 'kill $GAME $XVFB 2>/dev/null; wait_programs || STOP_FAILED=1; rm -rf "$TREE"; [ -z "${STOP_FAILED:-}" ] || exit 1' EXIT
start_virtual_display 441 490 800x600

cat > "$TREE/Data/LScripts/Loader.lua" <<LUA
DoFile("../Data/LScripts/Game.lua")
-- Only the effect commands of the sample, whose answers are printed.
-- The game's other calls into the sample do nothing.
Sample = setmetatable({ Say = function(self, text) print(text) end }, { __index = function() return function() end end })
DoFile("../Data/LScripts/Sample/Effects.lua")
io.stdout:setvbuf("line")
local step, wait, was = 0, 0, nil
local function mark(name)
    local f = io.open("$TREE/" .. name)
    if f then f:close() return true end
    return false
end
function Game_GC()
    wait = wait + 1
    if INP.Key(118) == 1 then print("F7") end
    if CONSOLE.IsActive() ~= was then
        was = CONSOLE.IsActive()
        print("CONSOLE " .. tostring(was))
    end
    local sepia = R3D.GetSepiaTimerValue()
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
        print("TYPE")
        step = 3
    elseif step == 3 and sepia == 1 and not was then
        step, wait = 4, 0
    elseif step == 4 and wait > 10 then
        print("SEPIA")
        step = 5
    elseif step == 5 and sepia == 0 and not was then
        step, wait = 6, 0
    elseif step == 6 and wait > 10 then
        print("PLAIN")
        step = 7
    elseif step == 7 and mark("shot3") then
        Exit()
    end
end
LUA

(cd / && exec timeout --foreground "$(time_left)" "$TREE/Bin/Grimhold" +map DM_Sacred >"$TREE/out" 2>&1) &
GAME=$!
channel() { # file x y channel
    convert "$1" -format "%[fx:int(255*p{$2,$3}.$4+0.5)]" info: 2>/dev/null
}
type_command() { # text, how many times the console will have opened
    xdotool key grave
    wait_for_count "CONSOLE true" "$2" || return 1
    xdotool type --delay 60 "$1"
    xdotool key Return
    xdotool key grave
    # The first "CONSOLE false" is the closed console of the first frame.
    wait_for_count "CONSOLE false" $(($2 + 1))
}

wait_for_out LIT || { cat "$TREE/out"; echo "FAIL: the level did not load"; exit 1; }
launcher_focused || { cat "$TREE/out"; echo "FAIL: the game window did not take the keyboard"; exit 1; }
key_until_out F7 F7 || { cat "$TREE/out"; echo "FAIL: the game never saw a key"; exit 1; }
launcher_shot "$TREE/plain.png"
touch "$TREE/shot1"
wait_for_out TYPE
type_command "sepia" 1
wait_for_out SEPIA || { cat "$TREE/out"; echo "FAIL: the console command did not switch sepia on"; exit 1; }
launcher_shot "$TREE/sepia.png"
type_command "noeffects" 2
wait_for_out PLAIN || { cat "$TREE/out"; echo "FAIL: noeffects did not switch sepia off"; exit 1; }
launcher_shot "$TREE/again.png"
touch "$TREE/shot3"
wait_for_end "$GAME"
wait "$GAME"
RC=$?
GAME=
OUT=$(cat "$TREE/out")

near() { [ -n "$1" ] && [ "$1" -ge $(($2 - $3)) ] && [ "$1" -le $(($2 + $3)) ]; }
check_eq "the game ends through the script" "0" "$RC"
check_contains "the console command answers" "$OUT" "sepia on"
for at in "400 560" "200 500"; do
    set -- $at
    V=$(channel "$TREE/plain.png" $1 $2 g)
    R=$(channel "$TREE/sepia.png" $1 $2 r)
    G=$(channel "$TREE/sepia.png" $1 $2 g)
    B=$(channel "$TREE/sepia.png" $1 $2 b)
    WR=$(( (V * 12 + 5) / 10 )); [ "$WR" -gt 255 ] && WR=255
    WB=$(( (V * 8 + 5) / 10 ))
    if [ -n "$V" ] && [ "$V" -gt 20 ] && near "$R" $WR 4 && near "$G" $V 4 && near "$B" $WB 4; then
        echo "ok: grey $V at ($1, $2) turns to sepia ($R, $G, $B)"
    else
        fail "grey ${V:-?} at ($1, $2) shows (${R:-?}, ${G:-?}, ${B:-?}) with sepia, expected about ($WR, $V, $WB)"
    fi
    A=$(channel "$TREE/again.png" $1 $2 r)
    near "$A" "$V" 3 && echo "ok: with the effects off the grey comes back" || fail "after noeffects ${A:-?}, expected $V"
done
[ "$FAILED" -eq 0 ] || echo "$OUT"
[ "$FAILED" -eq 0 ] || { echo "$FAILED checks failed"; exit 1; }
echo "all checks passed"
