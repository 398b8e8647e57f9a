#!/usr/bin/env bash
# Grimhold under a virtual X display, with keys and mouse buttons sent from
# outside the process (xdotool, through the X test extension): the sample
# game's script sees them through INP, the console key opens the console,
# which then takes the keys typed until the console key closes it, and
# after MOUSE.Lock the keys arrive through the device layer.
#   LauncherInput.sh BUILD
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || { echo "skipped: Xvfb or xdotool missing"; exit 77; }
make_tree "$BUILD"
XVFB=
GAME=
trap 'kill $GAME $XVFB 2>/dev/null; wait_programs || STOP_FAILED=1; rm -rf "$TREE"; [ -z "${STOP_FAILED:-}" ] || exit 1' EXIT
start_virtual_display 90 140

# The script reports every change of the watched keys' statuses and of the
# console's state; F8 ends the game, F9 locks the mouse (the device layer).
cat > "$TREE/Data/LScripts/Loader.lua" <<'LUA'
DoFile("../Data/LScripts/Game.lua")
local watched = { 65, 66, 67, 50, 223, 1, 253, 118, 119, 120 }
local last = {}
local console = false
local ready = false
io.stdout:setvbuf("line")
function Game_GC()
    if not ready then ready = true print("READY") end
    for _, k in ipairs(watched) do
        local s = INP.Key(k)
        if s ~= (last[k] or 0) then
            print("KEY " .. k .. " " .. s)
            last[k] = s
        end
    end
    if CONSOLE.IsActive() ~= console then
        console = CONSOLE.IsActive()
        print("CONSOLE " .. tostring(console))
    end
    if INP.Key(120) == 1 then MOUSE.Lock(true) print("LOCKED " .. tostring(MOUSE.IsLocked())) end
    if INP.Key(119) == 1 then Exit() end
end
LUA

(cd / && exec timeout --foreground "$(time_left)" "$TREE/Bin/Grimhold" +map DM_Sacred >"$TREE/out" 2>&1) &
GAME=$!
# Keys are sent once the window has the keyboard and the level plays.
wait_for_out READY || { cat "$TREE/out"; echo "FAIL: the level did not play"; exit 1; }
launcher_focused || { cat "$TREE/out"; echo "FAIL: the game window did not take the keyboard"; exit 1; }
xdotool key F7
wait_for_out "KEY 118 1" || { cat "$TREE/out"; xdotool getwindowfocus; echo "FAIL: the game never saw a key"; exit 1; }
wait_for_out "KEY 118 0"

# Each input is sent once the game has shown the one before it.
step() { # what the game shows next, then the xdotool arguments
    local text=$1 n
    shift
    n=$(count_out "$text")
    xdotool "$@"
    wait_for_count "$text" $((n + 1)) || fail "the game did not show [$text] after: xdotool $*"
}
step "KEY 65 2" keydown a       # held a while: pressed, held, released
step "KEY 65 0" keyup a
step "CONSOLE true" key grave   # opens the console
step "KEY 66 0" key b           # typed into the console: the game does not see it
step "CONSOLE false" key grave  # closes it
step "KEY 66 0" key b
step "KEY 50 0" key 2           # a weapon slot: runs the scripts' switched-fire flags
step "KEY 1 0" mousemove --window "$WIN" 100 100 click 1
step "KEY 253 0" click 4        # one wheel notch forward
step "LOCKED" key F9            # lock the mouse: the devices now
step "KEY 67 0" key c
xdotool key F8
wait_for_end "$GAME"
wait "$GAME"
RC=$?
GAME=
OUT=$(cat "$TREE/out")

check_eq "the game ends through the script" "0" "$RC"
check_contains "A pressed" "$OUT" "KEY 65 1"
check_contains "A held" "$OUT" "KEY 65 2"
check_contains "A released" "$OUT" "KEY 65 3"
check_contains "the console key reaches the game" "$OUT" "KEY 223 1"
check_eq "the console key is seen once (the open console takes the second)" "1" "$(grep -c 'KEY 223 1' <<<"$OUT")"
check_eq "B reaches the game once: the open console took the first" "1" "$(grep -c 'KEY 66 1' <<<"$OUT")"
check_contains "the left button" "$OUT" "KEY 1 1"
case "$OUT" in *"Script Error"*) fail "a key ran into a script error" ;; *) echo "ok: no script error" ;; esac
check_contains "a wheel notch" "$OUT" "KEY 253 1"
check_contains "the mouse locks" "$OUT" "LOCKED true"
check_contains "C through the device layer" "$OUT" "KEY 67 1"
check_contains "C released through the device layer" "$OUT" "KEY 67 3"
[ "$FAILED" -eq 0 ] || echo "$OUT"
[ "$FAILED" -eq 0 ] || { echo "$FAILED checks failed"; exit 1; }
echo "all checks passed"
