#!/usr/bin/env bash
# KilnEditor under a virtual X display: the engine draws the sample level in
# the editor's view (lit under the sun, dark without it), EDITOR.OutputText
# reaches the Output pane (text beginning with "*" does not), a second
# editor refuses to start, and a close leaves the frame's layout and
# switches in the profile.
#   EditorView.sh BUILD DEVICE
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
DEVICE=${2:-2}
for tool in Xvfb import convert; do
    command -v $tool >/dev/null || { echo "skipped: $tool missing"; exit 77; }
done
[ -x "$BUILD/Bin/KilnEditor" ] || { echo "skipped: no KilnEditor"; exit 77; }
make_tree "$BUILD"
echo "tree $TREE"
cp "$BUILD/Bin/KilnEditor" "$TREE/Bin/"
rm -rf "$TREE/Data/Textures/Levels"
printf 'RenderDevice = %s\n' "$DEVICE" >"$TREE/Bin/config.ini"
export HOME="$TREE/home" XDG_CONFIG_HOME="$TREE/home/.config"
mkdir -p "$HOME"
export KILNEDITOR_BOX_ANSWERS=ignore,ignore,ignore
editor_report
XVFB=
EDITOR_PID=
trap 'kill $EDITOR_PID $XVFB 2>/dev/null; wait_programs || STOP_FAILED=1; [ -n "${KEEP_TREE:-}" ] || rm -rf "$TREE"; [ -z "${STOP_FAILED:-}" ] || exit 1' EXIT
start_virtual_display 441 490 1024x768

cat > "$TREE/Data/LScripts/Loader.lua" <<LUA
DoFile("../Data/LScripts/Game.lua")
io.stdout:setvbuf("line")
local step, wait, lastKey, newViewFrames = 0, 0, {}, 0
local function mark(name)
    local f = io.open("$TREE/" .. name)
    if f then f:close() return true end
    return false
end
function Game_GC()
    wait = wait + 1
    if step == 0 and wait > 2 then
        print("VERSION " .. type(GetIronwakeVersionString()) .. " " .. GetIronwakeVersionString())
        print("LOAD " .. tostring(Game:LoadLevel("DM_Sacred")))
        WORLD.AmbientColor(40, 40, 40, 1.0)
        WORLD.SetDirLight(0, 0, -1, 0, 0xFFFFFFFF, 1.0)
        WORLD.SetDirLight(1, 0, -1, 0, 0xFFFFFFFF, 0.0)
        CAM.SetPos(4, 2, 4)
        CAM.SetAng(0, 0, 0)
        EDITOR.OutputText("*a line the Output pane drops")
        step, wait = 1, 0
    elseif step == 1 and wait > 10 then
        print("LIT")
        step = 2
    elseif step == 2 and mark("shot1") then
        WORLD.SetDirLight(0, 0, -1, 0, 0xFFFFFFFF, 0.0)
        step, wait = 3, 0
    elseif step == 3 and wait > 10 then
        print("DARK")
        step = 4
    elseif step == 4 and mark("shot2") then
        for i = 1, 4 do EDITOR.OutputText("Output line " .. i .. " from the script") end
        step, wait = 5, 0
    elseif step == 5 and wait > 10 then
        print("TEXT")
        step = 6
    elseif step == 6 and mark("shot3") then
        print("KEYS")
        step = 7
    elseif step == 7 then
        for _, code in ipairs({65, 66}) do
            local k = INP.Key(code)
            if k ~= (lastKey[code] or 0) then print("KEY " .. code .. " " .. k) lastKey[code] = k end
        end
        if mark("newview") then
            -- The sun again, for the new view to show it.
            if newViewFrames == 0 then WORLD.SetDirLight(0, 0, -1, 0, 0xFFFFFFFF, 1.0) end
            newViewFrames = newViewFrames + 1
            if newViewFrames == 10 then print("NEWVIEW") end
        end
        if mark("bye") then
            print("BYE")
            Exit()
            step = 8
        end
    end
end
LUA

# The mean brightness (0 to 1) of a region of a screenshot.
mean() { convert "$1" -crop "$2" +repage -colorspace Gray -format '%[fx:mean]' info:; }
# The share of pixels darker than mid-grey in a region.
dark_share() { convert "$1" -crop "$2" +repage -colorspace Gray -threshold 50% -negate -format '%[fx:mean]' info:; }

(cd "$TREE/Bin" && exec ./KilnEditor) >"$TREE/out" 2>"$TREE/err" &
EDITOR_PID=$!
wait_for_out "LIT" || fail "the level was not loaded in the editor"
# The regions looked at, from where the editor reports its windows: a
# strip along the bottom of the engine view (the lit floor), the top of
# the Output pane's text, the two tool bars, the place beside the view's
# first tab.
editor_rect name GLCanvas || fail "no engine view"
VIEW=500x30+$((RX + 150))+$((RY + RH - 38))
VIEW_X=$CX VIEW_Y=$CY
editor_rect name 248 || fail "no Output pane"
OUTPUT=600x40+$((RX + 18))+$RY
editor_rect 128 || fail "no standard bar"
STANDARD=700x$RH+$RX+$RY
editor_rect 129 || fail "no Pathfinding Bar"
PATHFINDING=${RW}x$RH+$RX+$RY
editor_rect tab GLCanvas || fail "no view tab"
BESIDE_TAB=120x14+$((RX + RW + 3))+$((RY + 6))
import -window root "$TREE/lit.png"
touch "$TREE/shot1"
wait_for_out "DARK" || fail "the light was not switched off"
import -window root "$TREE/dark.png"
touch "$TREE/shot2"
wait_for_out "TEXT" || fail "the output text was not sent"
import -window root "$TREE/text.png"

# A second editor while the first runs.
(cd "$TREE/Bin" && ./KilnEditor) >"$TREE/out2" 2>&1
SECOND=$?
touch "$TREE/shot3"
# Keys typed into the view reach the engine's input.
wait_for_out "KEYS" || fail "the key phase did not start"
if command -v xdotool >/dev/null; then
    FRAME=$(xdotool search --onlyvisible --name "KilnEditor" 2>/dev/null | head -1)
    [ -n "$FRAME" ] && xdotool windowfocus --sync "$FRAME"
    # The frame carries the program's icon, 32 x 32.
    if command -v xprop >/dev/null && [ -n "$FRAME" ]; then
        check_contains "program icon" "$(xprop -id "$FRAME" _NET_WM_ICON 2>/dev/null | head -c 200)" "Icon (32 x 32)"
    fi
    xdotool mousemove "$VIEW_X" "$VIEW_Y" click 1
    key_until_out a "KEY 65 1" || fail "a key typed into the view did not reach the engine"
    # "Disable Audio" from the View menu, by its mnemonic.
    xdotool key alt+v
    xdotool key a
    # Keys are taken in order: once B reaches the engine the menu is done.
    key_until_out b "KEY 66 1" || fail "the view did not get keys back after the menu"
    # "New View" from the Level menu: the engine draws into the new view.
    xdotool key alt+l
    xdotool key n
    touch "$TREE/newview"
    wait_for_out "NEWVIEW" || fail "no frames after the new view"
    import -window root "$TREE/newview.png"
    # "View Modes" on the standard bar: its arrow drops down the render
    # switches; "Wireframe" (off at first) chosen there is checked when the
    # list opens again, and chosen again it is off. The list lies below the
    # arrow, 205 pixels into the bar, an entry 25 pixels high: Wireframe's
    # check box is the sixth.
    editor_rect 128
    ARROW_X=$((RX + 205)) ARROW_Y=$((RY + 18))
    WIRE_X=$((RX + 230)) WIRE_Y=$((RY + 170)) WIRE_BOX=10x10+$((RX + 185))+$((RY + 165))
    # The list shows once the region below the arrow turns into its light
    # background.
    open_view_modes() { # file
        local end=$((SECONDS + 60))
        xdotool mousemove "$ARROW_X" "$ARROW_Y" click 1
        while [ $SECONDS -lt $end ]; do
            import -window root "$1"
            awk -v m="$(mean "$1" 120x6+$((RX + 200))+$((RY + 405)))" 'BEGIN { exit !(m > 0.9) }' && return 0
            sleep 0.2
        done
        return 1
    }
    close_view_modes() { # file
        local end=$((SECONDS + 60))
        while [ $SECONDS -lt $end ]; do
            import -window root "$1"
            awk -v m="$(mean "$1" 120x6+$((RX + 200))+$((RY + 405)))" 'BEGIN { exit !(m < 0.9) }' && return 0
            sleep 0.2
        done
        return 1
    }
    if open_view_modes "$TREE/modes1.png"; then
        xdotool mousemove "$WIRE_X" "$WIRE_Y" click 1
        close_view_modes "$TREE/closed.png" || fail "the View Modes list did not close"
        open_view_modes "$TREE/modes2.png" || fail "the View Modes list did not open again"
        xdotool mousemove "$WIRE_X" "$WIRE_Y" click 1
        close_view_modes "$TREE/closed.png" || fail "the View Modes list did not close again"
        open_view_modes "$TREE/modes3.png" || fail "the View Modes list did not open a third time"
        xdotool key Escape
        OFF=$(dark_share "$TREE/modes1.png" $WIRE_BOX)
        ON=$(dark_share "$TREE/modes2.png" $WIRE_BOX)
        AGAIN=$(dark_share "$TREE/modes3.png" $WIRE_BOX)
        echo "Wireframe's check box ink: first $OFF, chosen $ON, chosen again $AGAIN"
        awk -v a="$OFF" -v b="$ON" -v c="$AGAIN" 'BEGIN { exit !(b > a + 0.1 && c < b - 0.1) }' &&
            echo "ok: View Modes switches Wireframe and shows its check mark" ||
            fail "View Modes' Wireframe (ink $OFF, $ON, $AGAIN)"
    else
        fail "the View Modes arrow did not drop down its list"
    fi
else
    echo "skipped: xdotool missing for the key check"
fi
touch "$TREE/bye"
wait_for_end "$EDITOR_PID" || fail "the editor did not close"
wait "$EDITOR_PID"
CODE=$?

check_contains "load" "$(cat "$TREE/out")" "LOAD true"
check_contains "version text" "$(cat "$TREE/out")" "VERSION string 1.4"
check_contains "a key in the view reaches the engine" "$(cat "$TREE/out")" "KEY 65 1"
LIT=$(mean "$TREE/lit.png" $VIEW)
DARK=$(mean "$TREE/dark.png" $VIEW)
echo "view brightness lit $LIT dark $DARK"
awk -v l="$LIT" -v d="$DARK" 'BEGIN { exit !(l > d + 0.15) }' && echo "ok: the view shows the lit level" ||
    fail "the view does not show the lit level (lit $LIT, dark $DARK)"
# The two tool bars below the menu, the Pathfinding Bar shown from the
# first run, show their coloured pictures (the frame's grey alone has no
# colour).
for bar in STANDARD PATHFINDING; do
    TOOLS_COLOUR=$(convert "$TREE/lit.png" -crop "${!bar}" +repage -colorspace HSL -channel G -separate +channel \
        -format '%[fx:mean]' info:)
    awk -v c="$TOOLS_COLOUR" 'BEGIN { exit !(c > 0.05) }' && echo "ok: the $bar bar shows its pictures" ||
        fail "the $bar bar shows no pictures (colour $TOOLS_COLOUR)"
done
if [ -e "$TREE/newview.png" ]; then
    # The second view's tab, then the lit level in it.
    NEW=$(mean "$TREE/newview.png" $VIEW)
    TABS=$(dark_share "$TREE/newview.png" $BESIDE_TAB)
    echo "new view brightness $NEW, ink beside the first tab $TABS"
    awk -v n="$NEW" -v d="$DARK" -v t="$TABS" 'BEGIN { exit !(n > d + 0.15 && t > 0.01) }' &&
        echo "ok: the new view shows the lit level" || fail "the new view (brightness $NEW, tab ink $TABS)"
fi
BEFORE=$(dark_share "$TREE/dark.png" $OUTPUT)
AFTER=$(dark_share "$TREE/text.png" $OUTPUT)
echo "output pane ink before $BEFORE after $AFTER"
awk -v b="$BEFORE" -v a="$AFTER" 'BEGIN { exit !(b < 0.001 && a > 0.01) }' &&
    echo "ok: the Output pane shows the script's text and not the dropped line" ||
    fail "the Output pane (ink before $BEFORE, after $AFTER)"
check_eq "second editor exit code" "1" "$SECOND"
check_contains "second editor message" "$(cat "$TREE/out2")" "ERROR: Already running!"
check_eq "editor exit code" "0" "$CODE"
PROFILE="$XDG_CONFIG_HOME/Tarnworks/KilnEditor.conf"
check_contains "layout" "$(cat "$PROFILE" 2>/dev/null)" "Perspective="
check_contains "window position" "$(cat "$PROFILE" 2>/dev/null)" "Window\\ Position="
if command -v xdotool >/dev/null; then
    check_contains "audio switch" "$(cat "$PROFILE" 2>/dev/null)" "DisabledAudio=1"
fi
# The first run's layout: Output at the bottom, 210 x 120; Game Objects on
# the right with Properties, Templates and Entities as its tabs; the
# ParticleFX group collapsed to its tab at the left edge.
LAYOUT=$(grep '^Perspective=' "$PROFILE" 2>/dev/null)
check_contains "Output at the bottom" "$LAYOUT" "name=248;caption=Output;state=2099196;dir=3;"
check_contains "Output's size" "$LAYOUT" "bestw=210;besth=120;"
check_contains "Game Objects on the right" "$LAYOUT" "name=247;caption=Game Objects;state=2099196;dir=2;"
check_contains "ParticleFX collapsed at the left" "$LAYOUT" "name=250;caption=ParticleFX;state=2099006;dir=4;layer=1;"
check_contains "its tab at the left edge" "$LAYOUT" "name=250 tab;caption=;state=2097152;dir=4;layer=2;"
check_contains "the Pathfinding Bar shown at the top" "$LAYOUT" "name=Pathfinding Bar;caption=Pathfinding Bar;state=2106108;dir=1;"
check_contains "the right group's tabs" "$(cat "$PROFILE")" "Right=247,244,245,246"
[ $FAILED -eq 0 ] || { echo "--- stderr"; tail -30 "$TREE/err"; }
exit $FAILED
