#!/usr/bin/env bash
# Grimhold under a virtual X display: the console key (sent from outside the
# process with xdotool) opens the console, and a screenshot of the window
# (ImageMagick's import) shows its prompt ">" in the console colour
# 0xFFFFBA7A inside the console's frame.
#   LauncherConsole.sh BUILD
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
start_virtual_display 141 190

# The script says when the console is open; F8 ends the game.
cat > "$TREE/Data/LScripts/Loader.lua" <<'LUA'
DoFile("../Data/LScripts/Game.lua")
io.stdout:setvbuf("line")
print("READY")
local was = false
function Game_GC()
    if INP.Key(118) == 1 then print("F7") end
    if CONSOLE.IsActive() ~= was then
        was = CONSOLE.IsActive()
        print("CONSOLE " .. tostring(was))
    end
    if INP.Key(119) == 1 then Exit() end
end
LUA

(cd / && exec timeout --foreground "$(time_left)" "$TREE/Bin/Grimhold" +map DM_Sacred >"$TREE/out" 2>&1) &
GAME=$!
wait_for_out READY || { cat "$TREE/out"; echo "FAIL: the game did not start"; exit 1; }
# The launcher's own report says when its window has the keyboard: when the
# script starts, the only visible window on the display is a nameless one
# that is not the game's, which the search for the last visible window
# could take and focus.
launcher_focused || { cat "$TREE/out"; echo "FAIL: the game window did not take the keyboard"; exit 1; }
key_until_out F7 F7 || { cat "$TREE/out"; echo "FAIL: the game never saw a key"; exit 1; }

xdotool key grave
wait_for_out "CONSOLE true"
eval "$(xdotool getwindowgeometry --shell "$WIN")"
# The console frame in window pixels: (30, 30) to (994, 390) of 1024 x 768.
X0=$((30 * WIDTH / 1024)); Y0=$((30 * HEIGHT / 768))
X1=$((994 * WIDTH / 1024)); Y1=$((390 * HEIGHT / 768))
# Screenshots until the prompt shows (the open console's first frames may
# not have reached the screen yet), 45 s at most: pixels of the
# console colour (within 2 a channel: in some runs the prompt draws one
# below it) inside the frame and below it, on one shot.
INK=0 OUTSIDE=
END=$((SECONDS + 45))
while :; do
    import -window "$WIN" -depth 8 "$TREE/shot.ppm" 2>/dev/null &&
        read -r INK OUTSIDE <<<"$(python3 "$(dirname "$0")/pixels.py" count "$TREE/shot.ppm" \
            $X0 $Y0 $X1 $Y1 255 186 122 2 0 $((Y1 + 2)) $WIDTH $HEIGHT 255 186 122 2)"
    [ "${INK:-0}" -ge 3 ] && break
    [ "$SECONDS" -lt "$END" ] || break
    sleep 0.2
done
xdotool key grave
wait_for_out "CONSOLE false"
xdotool key F8
wait_for_end "$GAME"
wait "$GAME"
RC=$?
GAME=
OUT=$(cat "$TREE/out")

check_eq "the game ends through the script" "0" "$RC"
check_contains "the console key opens the console" "$OUT" "CONSOLE true"
check_contains "the console key closes it again" "$OUT" "CONSOLE false"
if [ "${INK:-0}" -ge 3 ]; then echo "ok: the prompt shows in 0xFFFFBA7A inside the frame ($INK pixels)"; else fail "no 0xFFFFBA7A pixels inside the console frame (${INK:-0})"; fi
check_eq "nothing of the console colour below the frame" "0" "${OUTSIDE:-0}"
[ "$FAILED" -eq 0 ] || echo "$OUT"
[ "$FAILED" -eq 0 ] || { echo "$FAILED checks failed"; exit 1; }
echo "all checks passed"
