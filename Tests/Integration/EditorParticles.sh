#!/usr/bin/env bash
# KilnEditor's Emitter and ParticleFX panes under a virtual X display,
# driven with xdotool and read back from screenshots and the files they
# write: the range slider's handles follow the values, a drag stores one
# decimal, the emitter's checks (tile sizes, spawn rate 0, the warp texture
# filled in, refused names, an unwritable file) reach the saved ".ini", and
# the effect pane's Add, Del, Load and Save work on a live effect.
#   EditorParticles.sh BUILD
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
for tool in Xvfb xdotool import convert python3; do
    command -v $tool >/dev/null || { echo "skipped: $tool missing"; exit 77; }
done
[ -x "$BUILD/Bin/KilnEditor" ] || { echo "skipped: no KilnEditor"; exit 77; }
make_tree "$BUILD"
cp "$BUILD/Bin/KilnEditor" "$TREE/Bin/"
export HOME="$TREE/home" XDG_CONFIG_HOME="$TREE/home/.config"
mkdir -p "$HOME"
# Every message box is answered OK and logged as "caption: text" on stderr.
export KILNEDITOR_BOX_ANSWERS=$(printf 'ok,%.0s' $(seq 1 40))
editor_report
XVFB=
EDITOR_PID=
trap 'kill $EDITOR_PID $XVFB 2>/dev/null; wait_programs || STOP_FAILED=1; [ -n "${KEEP_TREE:-}" ] || rm -rf "$TREE"; [ -z "${STOP_FAILED:-}" ] || exit 1' EXIT
# A tall screen, so that the whole Emitter pane fits in its pane group.
start_virtual_display 651 690 1024x2200

cat >"$TREE/Data/LScripts/Loader.lua" <<'LUA'
DoFile("../Data/LScripts/Game.lua")
DoFile("../Data/LScripts/Sample/ParticleFX.lua")
io.stdout:setvbuf("line")
local ticks, loaded, restarting = 0, false, false
-- A level load the editor starts: how many of the effect pane's test
-- effects the world still holds as the load begins.
local load = Game.LoadLevel
function Game:LoadLevel(...)
    if restarting then
        local n = 0
        for _, name in pairs(WORLD.GetEntityList(3)) do
            if name == "Effect_TEST" then n = n + 1 end
        end
        print("TEST EFFECTS AT LOAD " .. n)
        restarting = false
    end
    return load(self, ...)
end
function Game_GC()
    ticks = ticks + 1
    if ticks == 3 then print("READY") end
    if not restarting then
        local f = io.open("RESTART")
        if f then
            f:close()
            os.remove("RESTART")
            restarting = true
            local n = 0
            for _, name in pairs(WORLD.GetEntityList(3)) do
                if name == "Effect_TEST" then n = n + 1 end
            end
            print("TEST EFFECTS BEFORE " .. n)
            -- The scripts' restart message: the editor loads the level
            -- again and plays it.
            EDITOR.PostMessage(1, 0)
        end
    end
    if not loaded then
        local f = io.open("LOAD")
        if f then
            f:close()
            loaded = true
            -- The second load unloads the first level's entities.
            Game:LoadLevel("DM_Sacred")
            print("LOADED " .. tostring(Game:LoadLevel("DM_Sacred")))
        end
    end
end
LUA
EMITTERS="$TREE/Data/Scripts/Emitters"
EFFECTS="$TREE/Data/Scripts/Effects"
# Not writable: a folder where the file would go.
mkdir -p "$EMITTERS/locked.ini"

(cd "$TREE/Bin" && exec ./KilnEditor) >"$TREE/out" 2>"$TREE/err" &
EDITOR_PID=$!
editor_started || { fail "the editor did not start"; exit 1; }

SHOT="$TREE/shot.png"
# The places below are the panes' own, from the left pane group's top left
# corner at (1, 85): OX and OY move them to where the editor reports the
# group.
OX=0 OY=0
# Only the left pane group and the frame's middle are looked at.
shot() { import -window root -crop 600x2200+0+0 +repage "$SHOT"; }
# "r g b" of a pixel of the last screenshot.
rgb() { convert "$SHOT" -crop "1x1+$(($1 + OX))+$(($2 + OY))" +repage -depth 8 -format '%[fx:int(255*r+.5)] %[fx:int(255*g+.5)] %[fx:int(255*b+.5)]' info:; }
# Waits (60 s at most: the machine may be busy) until the pixel's colour
# satisfies the test, given the words r g b: e.g.
# until_pixel 90 363 '[ $r = 128 ]'.
until_pixel() { # x y test
    local r g b end=$((SECONDS + 60))
    while [ $SECONDS -lt $end ]; do
        shot
        read -r r g b <<<"$(rgb "$1" "$2")"
        eval "$3" && return 0
        sleep 0.2
    done
    return 1
}
until_file() { # path
    local end=$((SECONDS + 60))
    while [ $SECONDS -lt $end ]; do [ -e "$1" ] && return 0; sleep 0.2; done
    return 1
}
until_err_count() { # text n
    local end=$((SECONDS + 60))
    while [ $SECONDS -lt $end ]; do [ "$(grep -c "$1" "$TREE/err")" -ge "$2" ] && return 0; sleep 0.2; done
    return 1
}
click() { xdotool mousemove $(($1 + OX)) $(($2 + OY)) click 1; }
press() { xdotool mousemove $(($1 + OX)) $(($2 + OY)) "$3" 1; }
# Replaces the text of the field at x y.
type_into() { # x y text
    click "$1" "$2"
    xdotool key ctrl+a
    xdotool type --delay 20 -- "$3"
}
ini_value() { # file section key
    python3 - "$1" "$2" "$3" <<'PY'
import sys
section = None
for line in open(sys.argv[1]):
    line = line.strip()
    if line.startswith('['):
        section = line.strip('[]').lower()
    elif '=' in line and section == sys.argv[2].lower():
        k, v = [p.strip() for p in line.split('=', 1)]
        if k.lower() == sys.argv[3].lower():
            print(v)
PY
}

# The main frame grows to the screen's height; the left pane group shows.
case "$(xdotool getwindowgeometry "$FRAME")" in *1024x768*) ;; *) fail "no main frame of 1024 x 768"; exit 1 ;; esac
xdotool windowsize "$FRAME" 1024 2150
until_pixel 300 2100 '[ "$r$g$b" != 000 ]' || fail "the frame did not grow"
# The ParticleFX group opens from its tab at the frame's left edge while
# the mouse is over it; every click below stays inside the group.
editor_rect name 250_tab || { fail "no ParticleFX tab"; exit 1; }
xdotool mousemove "$CX" $((RY + 40))
editor_rect 250 || { fail "the particle panes did not show"; exit 1; }
OX=$((RX - 1)) OY=$((RY - 85))
until_pixel 100 300 '[ "$r$g$b" != 000 ]' || { fail "the particle panes did not show"; exit 1; }

# ---------------------------------------------------------------- Emitter pane
# The Emitter page shows: the Life Time slider's bottom edge (black) where
# the ParticleFX page has its list of emitters.
editor_click tab 249
until_pixel 100 370 '[ "$r$g$b" = 000 ]' || { fail "the Emitter page did not show"; exit 1; }
click 153 133 # the emitter combo's list: haze, smoke, sparks, wisp
until_pixel 150 169 '[ $b -gt 150 ] && [ $r -lt 150 ]' || fail "the emitter list did not open"
click 33 227
# The Life Time slider (x 50..161, y 355..370; arrows 12, track 88) over
# 0..10 shows sparks' 0.4..0.9: the left arrow at 54, the bar from 67, the
# right arrow at 70..81 and the box's grey after it.
until_pixel 90 363 '[ "$r $g $b" = "128 128 128" ]' || fail "the range handles did not take the emitter's life time"
read -r r g b <<<"$(rgb 68 363)"
check_eq "the bar lies between the handles" "255 255 255" "$r $g $b"
read -r r g b <<<"$(rgb 83 363)"
check_eq "grey right after the right handle" "128 128 128" "$r $g $b"
# Drag the right handle from its centre (26 into the slider) four pixels
# on: 12 of the track's 88 pixels over 0..10 is 1.36, stored as 1.3 (cut,
# not rounded), and the handle follows.
# While it is dragged the handle loses its raised edge (the highlight line
# one pixel inside its left side).
press 76 363 mousedown
until_pixel 71 363 '[ "$r $g $b" = "241 240 238" ]' || fail "the right handle was not grabbed"
xdotool mousemove $((80 + OX)) $((363 + OY))
# At 1.36 the right handle spans 74..85.
until_pixel 85 363 '[ "$r $g $b" != "128 128 128" ]' || fail "the right handle did not follow the drag"
xdotool mouseup 1
until_pixel 75 363 '[ "$r $g $b" != "241 240 238" ]' || fail "the right handle was not let go"
# Spawn rate 0, tile width 0 and height -5, the warp material.
type_into 165 279 0
type_into 75 1889 0
type_into 80 1919 -5
click 188 870
until_pixel 180 905 '[ $b -gt 150 ] && [ $r -lt 150 ]' || fail "the material list did not open"
click 120 963
# Refused names: one character, a path, then a file that cannot be written.
type_into 70 133 a
click 190 133
type_into 70 133 ../evil
click 190 133
until_err_count "KilnEditor: Invalid file name!!!" 2 || fail "bad emitter names were not refused"
type_into 70 133 locked
click 190 133
until_err_count "KilnEditor: Cannot save emitter!!! ReadOnly?" 1 || fail "an unwritable emitter file was not reported"
[ -e "$TREE/Data/Scripts/evil.ini" ] && fail "a name with a path was written"
type_into 70 133 sparks_copy
click 190 133
if until_file "$EMITTERS/sparks_copy.ini"; then
    F="$EMITTERS/sparks_copy.ini"
    check_eq "dragged life time stored with one decimal" "1.30" "$(ini_value "$F" SizeLife LifeTimeMax)"
    check_eq "life time minimum kept" "0.40" "$(ini_value "$F" SizeLife LifeTimeMin)"
    check_eq "spawn rate 0" "0.00" "$(ini_value "$F" General SpawnRate)"
    check_eq "tile width 0 becomes 1" "1" "$(ini_value "$F" General TileWidth)"
    check_eq "tile height -5 becomes 1" "1" "$(ini_value "$F" General TileHeight)"
    check_eq "warp material" "particle_warp" "$(ini_value "$F" General Material)"
    check_eq "warp texture filled in" "warp" "$(ini_value "$F" General WarpTex)"
else
    fail "the emitter was not saved"
fi

# ---------------------------------------------------------------- ParticleFX pane
editor_click tab 250
until_pixel 100 370 '[ "$r$g$b" != 000 ]' || { fail "the ParticleFX page did not show"; exit 1; }
# Available: haze, smoke, sparks, sparks_copy, wisp. Add haze, smoke, sparks.
for y in 234 257 280; do
    click 30 "$y"
    click 19 346
done
ROW1=391 ROW2=414 ROW3=437
until_pixel 150 $ROW3 '[ $b -gt 150 ] && [ $r -lt 150 ]' || fail "the third emitter was not added and selected"
# Deleting the last of three selects the second.
click 46 346
until_pixel 150 $ROW2 '[ $b -gt 150 ] && [ $r -lt 150 ]' || fail "deleting the last did not select the second"
# Deleting the first selects the new first (smoke).
click 150 $ROW1
click 46 346
until_pixel 150 $ROW1 '[ $b -gt 150 ] && [ $r -lt 150 ]' || fail "deleting the first did not select the new first"
type_into 70 133 left
click 190 133
if until_file "$EFFECTS/left.pfx"; then
    check_eq "one emitter left" 'File = "smoke.ini",' "$(grep -o 'File = .*' "$EFFECTS/left.pfx" | tr '\n' ' ' | sed 's/ $//')"
else
    fail "the effect was not saved"
fi
# The effect holds 15 emitters: one more Add is refused with the box.
click 30 280
for _ in $(seq 1 15); do click 19 346; done
until_err_count "KilnEditor: Max. 16 emitters in Effect" 1 || fail "a full effect took another emitter"
type_into 70 133 full
click 190 133
if until_file "$EFFECTS/full.pfx"; then
    check_eq "a full effect has 15 slots" "15" "$(grep -c 'File = ' "$EFFECTS/full.pfx")"
else
    fail "the full effect was not saved"
fi
# "Save All" writes every slot's definition; one that cannot be written
# (sparks.ini, now a folder) is reported by its path, each time, and the
# others are still written.
touch -d 2000-01-01 "$EMITTERS/smoke.ini"
touch "$TREE/before_save_all"
rm "$EMITTERS/sparks.ini" && mkdir "$EMITTERS/sparks.ini"
click 88 346
until_err_count "Cannot save emitter!!! ReadOnly?: ../Data/Scripts/Emitters/sparks.ini" 14 ||
    fail "the unwritable emitter was not reported for each of its slots"
[ "$EMITTERS/smoke.ini" -nt "$TREE/before_save_all" ] || fail "Save All did not write the other emitter"
# "Edit" opens the first slot's emitter (smoke, life time 2..3) in the
# Emitter page: its Life Time handles move to pixels 18 and 26.
# (The list is scrolled to its end: Home selects the first slot.)
click 150 $ROW1
xdotool key Home
click 159 189
until_pixel 85 363 '[ "$r $g $b" = "255 255 255" ]' || fail "Edit did not show the slot's emitter"
read -r r g b <<<"$(rgb 101 363)"
check_eq "the edited emitter's right handle" "128 128 128" "$r $g $b"
editor_click tab 250
until_pixel 100 370 '[ "$r$g$b" != 000 ]' || fail "the ParticleFX page did not show after Edit"
# A double click on the slot does the same: the Emitter page comes to the
# front with the slot's emitter.
xdotool mousemove $((150 + OX)) $((ROW1 + OY)) click --repeat 2 --delay 100 1
until_pixel 100 370 '[ "$r$g$b" = 000 ]' || fail "a double click on the slot did not show the Emitter page"
until_pixel 85 363 '[ "$r $g $b" = "255 255 255" ]' || fail "a double click did not show the slot's emitter"
editor_click tab 250
until_pixel 100 370 '[ "$r$g$b" != 000 ]' || fail "the ParticleFX page did not show after the double click"
# An effect name of one character is refused.
BEFORE=$(grep -c "KilnEditor: Invalid file name!!!" "$TREE/err")
type_into 70 133 x
click 190 133
until_err_count "KilnEditor: Invalid file name!!!" $((BEFORE + 1)) || fail "a one-character effect name was not refused"
# Loading the sample effect through the scripts' loader and saving it again
# writes the same file.
click 153 133
until_pixel 150 169 '[ $b -gt 150 ] && [ $r -lt 150 ]' || fail "the effect list did not open"
click 40 169 # campfire, the first effect
type_into 70 133 campfire_again
click 190 133
if until_file "$EFFECTS/campfire_again.pfx"; then
    check_eq "a loaded effect saves as it was read" "$(cat "$EFFECTS/campfire.pfx")" "$(cat "$EFFECTS/campfire_again.pfx")"
else
    fail "the loaded effect was not saved"
fi
ls "$EFFECTS"/*.tmp 2>/dev/null && fail "a temporary file was left behind"

# A level load empties the world, the panes' effects with it: the panes
# forget them instead of touching them.
touch "$TREE/Bin/LOAD"
wait_for_out "LOADED" || fail "the level was not loaded"
click 46 346 # Del
click 49 189 # Front To Cam
editor_click tab 249
until_pixel 100 370 '[ "$r$g$b" = 000 ]' || fail "the Emitter page did not show again"
click 166 165 # the emitter pane's Restart
editor_click tab 250
until_pixel 100 370 '[ "$r$g$b" != 000 ]' || fail "the ParticleFX page did not show again"
type_into 70 133 after_load
click 190 133
click 19 346 # Add: a new test effect
type_into 70 133 new_after_load
click 190 133
until_file "$EFFECTS/new_after_load.pfx" || fail "no new effect after the level load"
[ -e "$EFFECTS/after_load.pfx" ] && fail "an effect the level load deleted was saved"
kill -0 $EDITOR_PID 2>/dev/null || fail "the editor ended"

# A level load the editor starts takes the previews out of the world before
# the level goes; afterwards the effect pane makes a new test effect.
touch "$TREE/Bin/RESTART"
wait_for_out "TEST EFFECTS AT LOAD" || fail "the editor did not load the level again"
check_contains "a test effect before the load" "$(cat "$TREE/out")" "TEST EFFECTS BEFORE 1"
check_contains "no test effect as the load begins" "$(cat "$TREE/out")" "TEST EFFECTS AT LOAD 0"
click 19 346 # Add
type_into 70 133 after_restart
click 190 133
until_file "$EFFECTS/after_restart.pfx" || fail "no new effect after the editor's level load"
kill -0 $EDITOR_PID 2>/dev/null || fail "the editor ended after its level load"

[ $FAILED -eq 0 ] || { echo "--- err"; grep -v "ALSA\|AL lib\|Gtk-CRITICAL" "$TREE/err" | tail -30; }
exit $FAILED
