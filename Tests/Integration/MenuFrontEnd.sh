#!/usr/bin/env bash
# The front end as a player meets it: Grimhold, started with no arguments
# under a virtual X display, opens at the main menu drawn by the renderer
# with the menu's own cursor. On both render devices the screenshot shows
# the labels, a hovered label in its hover colour and the cursor at the
# mouse at its own size.
#   MenuFrontEnd.sh BUILD 1   then "Quit" ends the program with code 0
#   MenuFrontEnd.sh BUILD 2   then "Options" shows its page, a click flips
#                             the checkbox picture, Escape's release goes
#                             back, "Play" shows the lit level, Escape opens
#                             the pause page and its "Quit" ends with code 0
set -u
BUILD=$1
DEVICE=$2
source "$(dirname "$0")/common.sh"
for tool in Xvfb xdotool import convert python3; do
    command -v $tool >/dev/null || { echo "skipped: $tool missing"; exit 77; }
done
make_tree "$BUILD"
XVFB=
GAME=
trap 'kill $GAME $XVFB 2>/dev/null; wait_programs || STOP_FAILED=1; rm -rf "$TREE"; [ -z "${STOP_FAILED:-}" ] || exit 1' EXIT
start_virtual_display $((560 + 25 * DEVICE)) $((584 + 25 * DEVICE)) 800x600
printf 'RenderDevice = %s\n' "$DEVICE" >"$TREE/Bin/config.ini"
export ALSOFT_DRIVERS=null

source "$(dirname "$0")/menu_mouse.sh"
menu_cursor_reporter >> "$TREE/Data/LScripts/Loader.lua"
# A reporter: the page each switch shows, the checkbox's value when the
# options page stores it.
cat >> "$TREE/Data/LScripts/Loader.lua" <<'LUA'
io.stdout:setvbuf("line")
local activate = KilnMenu.ActivateScreen
function KilnMenu:ActivateScreen(screen)
    activate(self, screen)
    local names = { [MainMenu] = "MainMenu", [OptionsMenu] = "OptionsMenu", [PauseMenu] = "PauseMenu" }
    print("SCREEN " .. tostring(names[self.Screen]))
end
local changed = OptionsMenu.Changed
function OptionsMenu:Changed(name)
    changed(self, name)
    if name == "Bloom" then print("BLOOM " .. tostring(Cfg.Bloom)) end
end
LUA

(cd / && exec timeout --foreground "$(time_left)" "$TREE/Bin/Grimhold" >"$TREE/out" 2>&1) &
GAME=$!
wait_for_out "SCREEN MainMenu" || { cat "$TREE/out"; echo "FAIL: no main menu"; exit 1; }
menu_window || { echo "FAIL: no window"; exit 1; }

# The labels in their colour (0xD2BE8C): Play, Options and, last of the
# six, Quit at menu y 220, 300, 620 (pixels 172, 234, 484 at 800 x 600).
NORMAL="210 190 140 12"
HOVER="255 255 0 12"
CURSOR="80 255 120 12"
xdotool mousemove --window "$WIN" 400 300
move_to 700 100
read -r PLAY OPTIONS QUIT <<<"$(count_until '[ "$1" -ge 40 ]' 340 163 460 213 $NORMAL 300 225 500 275 $NORMAL 340 475 460 525 $NORMAL)"
[ "${PLAY:-0}" -ge 40 ] && [ "${OPTIONS:-0}" -ge 40 ] && [ "${QUIT:-0}" -ge 40 ] &&
    echo "ok: the main menu shows Play, Options and Quit ($PLAY $OPTIONS $QUIT pixels)" ||
    fail "the main menu's labels are missing ($PLAY $OPTIONS $QUIT pixels)"
# Hovering "Options": its label turns to the hover colour, the others keep
# theirs; the cursor's own 24-pixel picture stands at the mouse.
move_to 400 250
read -r HOVERED PLAYHOVER AT AWAY <<<"$(count_until '[ "$1" -ge 40 ] && [ "$3" -ge 20 ]' 300 225 500 275 $HOVER 340 163 460 213 $HOVER 400 250 424 274 $CURSOR 424 274 500 338 $CURSOR)"
[ "${HOVERED:-0}" -ge 40 ] && [ "${PLAYHOVER:-1}" -eq 0 ] && echo "ok: the hovered label alone shows the hover colour" ||
    fail "hover colour: Options $HOVERED, Play $PLAYHOVER pixels"
[ "${AT:-0}" -ge 20 ] && [ "${AWAY:-1}" -eq 0 ] && echo "ok: the menu cursor is drawn at the mouse at its own size ($AT pixels)" ||
    fail "menu cursor: $AT pixels at the mouse, $AWAY beyond its size"

if [ "$DEVICE" = 1 ]; then
    click 400 497
    for _ in $(seq 1 300); do kill -0 "$GAME" 2>/dev/null || break; sleep 0.1; done
    wait "$GAME"
    RC=$?
    GAME=
    check_eq "Quit ends the program with code 0" "0" "$RC"
else
    # ------------------------------------------------------------ options
    click 400 250
    wait_for_out "SCREEN OptionsMenu" && echo "ok: Options opens its page" || fail "Options did not open its page"
    # The checkbox at menu (260, 180): pixels (203, 140), 25 pixels square,
    # drawn over the "Settings" panel; empty, then filled in red.
    RED="230 30 30 30"
    read -r BEFORE <<<"$(count_until '[ "$1" -ge 0 ]' 203 140 228 165 $RED)"
    [ "${BEFORE:-1}" -eq 0 ] && echo "ok: the checkbox starts empty" || fail "the checkbox is filled before the click ($BEFORE)"
    click 215 152
    wait_for_out "BLOOM true" && echo "ok: a click checks the box" || fail "the click did not check the box"
    read -r AFTER <<<"$(count_until '[ "$1" -ge 200 ]' 203 140 228 165 $RED)"
    [ "${AFTER:-0}" -ge 200 ] && echo "ok: the checkbox picture flips ($AFTER red pixels)" || fail "the checkbox picture did not flip ($AFTER)"
    # Escape: the release runs "BackButton".
    N=$(grep -c "^SCREEN MainMenu" "$TREE/out")
    xdotool key Escape
    for _ in $(seq 1 300); do [ "$(grep -c "^SCREEN MainMenu" "$TREE/out")" -gt "$N" ] && break; sleep 0.1; done
    [ "$(grep -c "^SCREEN MainMenu" "$TREE/out")" -gt "$N" ] && echo "ok: Escape goes back to the main menu" ||
        fail "Escape did not go back"

    # ------------------------------------------------------------ play
    move_to 700 100
    count_until '[ "$1" -ge 40 ]' 340 163 460 213 $NORMAL >/dev/null
    click 400 186
    wait_for_out "Playing DM_Sacred" && echo "ok: Play starts the level" || fail "Play did not start the level"
    # The lit floor below the horizon, and none of the menu's labels (the
    # first shot without the labels may still be the frame before the
    # level's first).
    read -r LABELS <<<"$(count_until '[ "$1" -eq 0 ] && [ "$(python3 "$PIXELS" lit "$TREE/shot.ppm")" -ge 90 ]' 340 163 460 213 $NORMAL)"
    FLOOR=$(python3 "$PIXELS" lit "$TREE/shot.ppm")
    [ "${LABELS:-1}" -eq 0 ] && [ "${FLOOR:-0}" -ge 90 ] && echo "ok: the lit level shows ($FLOOR % floor)" ||
        fail "the level is not shown plainly (labels $LABELS, floor $FLOOR %)"

    # ------------------------------------------------------------ pause page and Quit
    xdotool key Escape
    wait_for_out "SCREEN PauseMenu" && echo "ok: Escape in play opens the pause page" || fail "no pause page"
    TITLE="255 230 140 30"
    read -r PAGE <<<"$(count_until '[ "$1" -ge 50 ]' 150 220 650 300 $TITLE)"
    [ "${PAGE:-0}" -ge 50 ] && echo "ok: the pause page is drawn ($PAGE pixels)" || fail "the pause page is not drawn ($PAGE)"
    # "Quit" at menu y 510: pixel 398.
    click 400 410
    for _ in $(seq 1 300); do kill -0 "$GAME" 2>/dev/null || break; sleep 0.1; done
    wait "$GAME"
    RC=$?
    GAME=
    check_eq "the pause page's Quit ends the program with code 0" "0" "$RC"
fi

OUT=$(cat "$TREE/out")
case "$OUT" in *"Script Error"* | *"Sound not created"*) fail "a script error or a missing menu sound" ;; *) echo "ok: no script error" ;; esac
[ "$FAILED" -eq 0 ] || echo "$OUT"
[ "$FAILED" -eq 0 ] || { echo "$FAILED checks failed"; exit 1; }
echo "all checks passed"
