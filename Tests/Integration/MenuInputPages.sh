#!/usr/bin/env bash
# The options page's further pages as a player meets them in Grimhold under
# a virtual X display, driven with the mouse and keys, checked on the
# screenshots' pixels and on what the pages store:
#   - keys: a click on "Jump"'s primary key greys it while it waits; "W"
#     binds it and leaves "Forward"; Escape stores the keys;
#   - the name: a click starts editing, typed letters join it, a swatch
#     colours the next letter (drawn in that colour); "OK" stores it;
#   - the server's maps: "Start" is disabled with no map; the mode "Capture
#     The Flag" lists its one map; a double click puts it on the server and
#     enables "Start".
#   MenuInputPages.sh BUILD DEVICE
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
trap 'launcher_death_report; kill $GAME $XVFB 2>/dev/null; wait_programs || STOP_FAILED=1; rm -rf "$TREE"; [ -z "${STOP_FAILED:-}" ] || exit 1' EXIT
start_virtual_display $((620 + 25 * DEVICE)) $((644 + 25 * DEVICE)) 800x600
printf 'RenderDevice = %s\n' "$DEVICE" >"$TREE/Bin/config.ini"
export ALSOFT_DRIVERS=null

source "$(dirname "$0")/menu_mouse.sh"
menu_cursor_reporter >> "$TREE/Data/LScripts/Loader.lua"
# A reporter: the page each switch shows and what the pages store.
cat >> "$TREE/Data/LScripts/Loader.lua" <<'LUA'
io.stdout:setvbuf("line")
local pages = { MainMenu = MainMenu, OptionsMenu = OptionsMenu, ControlsMenu = ControlsMenu, PlayerMenu = PlayerMenu,
                CreateServerMenu = CreateServerMenu }
local activate = KilnMenu.ActivateScreen
function KilnMenu:ActivateScreen(screen)
    activate(self, screen)
    for name, page in pairs(pages) do if page == self.Screen then print("SCREEN " .. name) end end
end
local leave = ControlsMenu.Leave
function ControlsMenu:Leave()
    leave(self)
    print("KEYS Jump=" .. tostring(Cfg.KeyPrimaryJump) .. " Forward=" .. tostring(Cfg.KeyPrimaryMoveForward))
end
local keep = PlayerMenu.Keep
function PlayerMenu:Keep()
    keep(self)
    print("NAME " .. tostring(Cfg.PlayerName))
end
local swap = CreateServerMenu.Swap
function CreateServerMenu:Swap(name, forward)
    swap(self, name, forward)
    print("MODE " .. self.Modes[self.Mode])
end
LUA

(cd / && exec timeout --foreground "$(time_left)" "$TREE/Bin/Grimhold" >"$TREE/out" 2>&1) &
GAME=$!
wait_for_out "SCREEN MainMenu" || { cat "$TREE/out"; echo "FAIL: no main menu"; exit 1; }
menu_window || { echo "FAIL: no window"; exit 1; }

NORMAL="210 190 140 12"   # the labels (0xD2BE8C)
GREY="96 96 96 12"        # disabled (0x606060)
RED="214 0 23 30"         # colour code 8 (0xD60017)
# A page of the options row; every page goes back to the options page.
open_page() { # x page
    click "$1" 441
    wait_for_out "SCREEN $2" && echo "ok: the options row opens $2" || fail "$2 did not open"
}
back_to_options() {
    wait_for_count "SCREEN OptionsMenu" "$1" || fail "no way back to the options page"
}
xdotool mousemove --window "$WIN" 400 300
# "Options" at menu y 300: pixel 234 at 800 x 600.
click 400 250
wait_for_out "SCREEN OptionsMenu" || fail "Options did not open its page"

# ---------------------------------------------------------------- keys
open_page 228 ControlsMenu
# "Jump"'s primary key ("Space") in the second column, row 5 at 800 x 600.
read -r BEFORE <<<"$(count_until '[ "$1" -ge 20 ]' 360 210 470 230 $NORMAL)"
[ "${BEFORE:-0}" -ge 20 ] && echo "ok: Jump's key is shown ($BEFORE pixels)" || fail "Jump's key is not shown ($BEFORE)"
click 413 219
read -r WAITING <<<"$(count_until '[ "$1" -ge 20 ]' 360 210 470 230 $GREY)"
[ "${WAITING:-0}" -ge 20 ] && echo "ok: the waiting key is drawn disabled ($WAITING pixels)" ||
    fail "the waiting key is not drawn disabled ($WAITING)"
xdotool key w
xdotool key Escape
wait_for_out "KEYS" || fail "Escape did not store the keys"
check_eq "W binds Jump and leaves Forward" "KEYS Jump=W Forward=None" "$(grep '^KEYS' "$TREE/out" | tail -1)"
back_to_options 2

# ---------------------------------------------------------------- the name
open_page 357 PlayerMenu
click 150 168
# The edit starts on the click's release: the letters go after it.
next_frame || fail "no frame after the click on the name"
xdotool key a b
# The swatch of colour 8 at menu (512, 300).
click 412 246
xdotool key c
# The name's line shows the last letter in colour 8.
read -r COLOURED <<<"$(count_until '[ "$1" -ge 15 ]' 80 150 500 195 $RED)"
[ "${COLOURED:-0}" -ge 15 ] && echo "ok: the letter after the swatch is drawn in its colour ($COLOURED pixels)" ||
    fail "no letter in the swatch's colour ($COLOURED)"
click 320 514
wait_for_out "NAME" || fail "OK did not store the name"
check_eq "the typed name holds its colour code" "NAME Playerab#8c" "$(grep '^NAME' "$TREE/out" | tail -1)"
back_to_options 3

# ---------------------------------------------------------------- the server's maps
open_page 579 CreateServerMenu
read -r START_OFF START_ON <<<"$(count_until '[ "$1" -ge 30 ]' 545 468 640 498 $GREY 545 468 640 498 $NORMAL)"
[ "${START_OFF:-0}" -ge 30 ] && [ "${START_ON:-1}" -eq 0 ] && echo "ok: Start is disabled with no map on the server" ||
    fail "Start with no map: $START_OFF grey, $START_ON normal pixels"
click 200 126
wait_for_out "MODE Capture The Flag" && echo "ok: the mode button turns to Capture The Flag" || fail "the mode did not change"
# One map in the available list: its first row shows, the second is empty.
read -r FIRST SECOND <<<"$(count_until '[ "$1" -ge 20 ] && [ "$2" -eq 0 ]' 75 232 280 250 $NORMAL 75 251 280 268 $NORMAL)"
[ "${FIRST:-0}" -ge 20 ] && [ "${SECOND:-1}" -eq 0 ] && echo "ok: only the mode's map is listed" ||
    fail "available maps: first row $FIRST, second row $SECOND pixels"
click 130 241
xdotool click 1
read -r ONSERVER START_ON <<<"$(count_until '[ "$1" -ge 20 ] && [ "$2" -ge 30 ]' 465 232 680 250 $NORMAL 545 468 640 498 $NORMAL)"
[ "${ONSERVER:-0}" -ge 20 ] && echo "ok: a double click puts the map on the server ($ONSERVER pixels)" ||
    fail "the server's list is empty after a double click ($ONSERVER)"
[ "${START_ON:-0}" -ge 30 ] && echo "ok: Start is enabled with a map on the server" || fail "Start stays disabled ($START_ON)"

OUT=$(cat "$TREE/out")
case "$OUT" in *"Script Error"* | *"Sound not created"*) fail "a script error or a missing menu sound" ;; *) echo "ok: no script error" ;; esac
[ "$FAILED" -eq 0 ] || echo "$OUT"
[ "$FAILED" -eq 0 ] || { echo "$FAILED checks failed"; exit 1; }
echo "all checks passed"
