#!/usr/bin/env bash
# The sample game's full-screen overlays as a player meets them: Grimhold
# under a virtual X display on DM_Sacred, driven from outside with xdotool.
# Console "maps" shows the map-select screen with DM_Sacred's digit lit in
# the first slot; a click on the crystal starts DM_Sacred again, and the
# world is drawn once it plays. Console "class" shows the class selector
# once the console is closed, and a click on the first cell picks its
# class.
#   HudOverlays.sh BUILD
set -u
BUILD=$1
source "$(dirname "$0")/common.sh"
for tool in Xvfb xdotool import convert; do
    command -v $tool >/dev/null || { echo "skipped: $tool missing"; exit 77; }
done
make_tree "$BUILD"
XVFB=
GAME=
trap 'kill $GAME $XVFB 2>/dev/null; wait_programs || STOP_FAILED=1; rm -rf "$TREE"; [ -z "${STOP_FAILED:-}" ] || exit 1' EXIT
start_virtual_display 501 549
export ALSOFT_DRIVERS=null

# F7 answers (the game sees keys), a CONSOLE line comes when the console
# opens or closes, F8 ends the game.
cat >> "$TREE/Data/LScripts/Loader.lua" <<'LUA'
io.stdout:setvbuf("line")
local console
function Game_GC()
    if INP.Key(118) == 1 then print("F7") end
    local c = tostring(CONSOLE.IsActive())
    if c ~= console then console = c print("CONSOLE " .. c) end
    if INP.Key(119) == 1 then Exit() end
end
LUA

(cd / && exec timeout --foreground "$(time_left)" "$TREE/Bin/Grimhold" +map DM_Sacred >"$TREE/out" 2>&1) &
GAME=$!
wait_for_out "Playing DM_Sacred" || { cat "$TREE/out"; echo "FAIL: the game did not reach the level"; exit 1; }
launcher_focused || { cat "$TREE/out"; echo "FAIL: the game window did not take the keyboard"; exit 1; }
key_until_out F7 F7 || { cat "$TREE/out"; echo "FAIL: the game never saw a key"; exit 1; }

# A console command: open, type, run, close (waits for each change).
command() { # text
    local opened closed
    opened=$(count_out "CONSOLE true")
    closed=$(count_out "CONSOLE false")
    xdotool key grave
    wait_for_count "CONSOLE true" $((opened + 1)) || return 1
    xdotool type --delay 40 "$1"
    xdotool key Return
    xdotool key grave
    wait_for_count "CONSOLE false" $((closed + 1))
}
# Pixels of the window within a rectangle of the 1024 x 768 screen that
# are near a colour: count X0 Y0 X1 Y1 R G B
count_near() {
    import -window "$WIN" "$TREE/shot.png" 2>/dev/null
    convert "$TREE/shot.png" -crop "$(($3 - $1))x$(($4 - $2))+$1+$2" +repage txt:- 2>/dev/null | python3 -c "
import re, sys
r, g, b = $5, $6, $7
n = 0
for line in sys.stdin:
    m = re.search(r'\((\d+),(\d+),(\d+)', line)
    if m and all(abs(int(a) - c) <= 40 for a, c in zip(m.groups(), (r, g, b))): n += 1
print(n)"
}
# Screenshots until at least N pixels are near the colour (30 s at most).
near_until() { # n X0 Y0 X1 Y1 R G B
    local c=0
    for _ in $(seq 1 60); do
        c=$(count_near "$2" "$3" "$4" "$5" "$6" "$7" "$8")
        [ "${c:-0}" -ge "$1" ] && break
        sleep 0.5
    done
    echo "${c:-0}"
}

# ------------------------------------------------------------ maps
DIGIT_BEFORE=$(count_near 240 80 272 112 255 240 120)
command maps || fail "the console did not run \"maps\""
# The first slot's digit at (240, 80), lit (its level is open), and the
# level panel's label DM_Sacred in 0xFFBD0000.
DIGIT=$(near_until 20 240 80 272 112 230 190 120)
[ "$DIGIT" -ge 20 ] && echo "ok: \"maps\" shows the first slot's digit ($DIGIT pixels, $DIGIT_BEFORE before)" ||
    fail "no digit in the first slot ($DIGIT pixels)"
LABEL=$(near_until 20 100 600 400 640 189 0 0)
[ "$LABEL" -ge 20 ] && echo "ok: the panel names the level in red ($LABEL pixels)" || fail "no level label ($LABEL pixels)"
# The crystal: 128 x 128 at (198, 201).
PLAYS=$(count_out "Playing DM_Sacred")
xdotool mousemove --window "$WIN" 262 265
sleep 0.2
xdotool click 1
wait_for_count "Playing DM_Sacred" $((PLAYS + 1)) && echo "ok: a click on the crystal starts DM_Sacred" ||
    fail "the crystal did not start the level"
# The world is drawn again: the floor's grey below the horizon.
FLOOR=$(near_until 2000 100 560 924 680 150 150 150)
[ "$FLOOR" -ge 2000 ] && echo "ok: the started level shows its world ($FLOOR floor pixels)" ||
    fail "the started level is drawn without its world ($FLOOR floor pixels)"

# ------------------------------------------------------------ class
command class || fail "the console did not run \"class\""
# Three cells of 274 x 192 from (90, 50); the third has no picture and
# shows its label.
CELL=$(near_until 200 100 60 350 230 160 160 200)
[ "$CELL" -ge 200 ] && echo "ok: the selector shows the first class's picture ($CELL pixels)" ||
    fail "no class selector after the console closed ($CELL pixels)"
xdotool mousemove --window "$WIN" 227 146
sleep 0.2
xdotool click 1
wait_for_out "Class Knight" && echo "ok: a click on the first cell picks Knight" || fail "no class picked"

xdotool key F8
wait_for_end "$GAME"
wait "$GAME"
RC=$?
GAME=
check_eq "the game ends through the script" "0" "$RC"
OUT=$(cat "$TREE/out")
case "$OUT" in *"Script Error"*) fail "the sample scripts ran into a script error" ;; *) echo "ok: no script error" ;; esac
[ "$FAILED" -eq 0 ] || echo "$OUT"
[ "$FAILED" -eq 0 ] || { echo "$FAILED checks failed"; exit 1; }
echo "all checks passed"
