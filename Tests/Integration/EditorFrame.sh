#!/usr/bin/env bash
# KilnEditor under a virtual X display, driven as a user drives it: File →
# Load Level → DM_Sacred → Load shows the level as one view of the hall
# (not cut into quarters looking different ways); the scripts' restart and
# play shows the world again; "Disable Scripts" stops the sample's
# per-frame script counter and choosing it again resumes it; the
# Pathfinding Bar dragged off its dock and the Standard Bar hidden come
# back so after a restart; Caps Lock shows in the status bar.
#   EditorFrame.sh BUILD DEVICE
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
DEVICE=${2:-2}
for tool in Xvfb import convert xdotool; do
    command -v $tool >/dev/null || { echo "skipped: $tool missing"; exit 77; }
done
[ -x "$BUILD/Bin/KilnEditor" ] || { echo "skipped: no KilnEditor"; exit 77; }
make_tree "$BUILD"
echo "tree $TREE"
cp "$BUILD/Bin/KilnEditor" "$TREE/Bin/"
printf 'RenderDevice = %s\n' "$DEVICE" >"$TREE/Bin/config.ini"
export HOME="$TREE/home" XDG_CONFIG_HOME="$TREE/home/.config"
mkdir -p "$HOME"
export KILNEDITOR_BOX_ANSWERS=ignore,ignore,ignore
editor_report
XVFB=
EDITOR_PID=
trap 'kill $EDITOR_PID $XVFB 2>/dev/null; wait_programs || STOP_FAILED=1; [ -n "${KEEP_TREE:-}" ] || rm -rf "$TREE"; [ -z "${STOP_FAILED:-}" ] || exit 1' EXIT
start_virtual_display 521 560 1024x768

# The sample as it ships, and beside it a driver that answers the test: on
# a mark file it reports the sample's frame counter with the count of
# garbage-collection hooks so far (that hook is not a per-frame script
# hook: it runs while the others are off), posts the scripts' restart, or
# ends the editor.
mv "$TREE/Data/LScripts/Loader.lua" "$TREE/Data/LScripts/SampleLoader.lua"
cat >"$TREE/Data/LScripts/Loader.lua" <<'LUA'
DoFile("../Data/LScripts/SampleLoader.lua")
io.stdout:setvbuf("line")
local gc, asked, level = 0, 0, nil
local function mark(name)
    local f = io.open(name)
    if not f then return false end
    f:close()
    os.remove(name)
    return true
end
local base = Game_GC
function Game_GC(...)
    if base then base(...) end
    gc = gc + 1
    if gc == 3 then print("READY") end
    if Lev and Lev._Name ~= level then
        level = Lev._Name
        print("LEVEL " .. tostring(level) .. " " .. gc)
    end
    if mark("ASK") then
        asked = asked + 1
        print("FRAMES " .. asked .. " " .. tostring(Game.Frames) .. " " .. gc)
    end
    if mark("PLAY") then EDITOR.PostMessage(1, 0) end
    if mark("BYE") then print("BYE") Exit() end
end
LUA

# The mean brightness (0 to 1) of a region of a screenshot.
mean() { convert "$1" -crop "$2" +repage -colorspace Gray -format '%[fx:mean]' info:; }
# "yes" when the region, shrunk to 16 x 12 cells, changes much more across
# its middle row or column of cells than across the lines beside it: a
# picture cut into quarters, each showing something else.
quartered() { # file geometry
    convert "$1" -crop "$2" +repage -colorspace Gray -filter Box -resize '16x12!' -depth 16 txt:- |
        awk -F'[ ,:()]+' 'NR > 1 { v[$1 "," $2] = $4 }
        function row(r,   s, i, d) { s = 0; for (i = 0; i < 16; i++) { d = v[i "," r] - v[i "," r + 1]; s += d < 0 ? -d : d }; return s / 16 / 65535 }
        function col(c,   s, i, d) { s = 0; for (i = 0; i < 12; i++) { d = v[c "," i] - v[c + 1 "," i]; s += d < 0 ? -d : d }; return s / 12 / 65535 }
        END {
            r4 = row(4); r5 = row(5); r6 = row(6); c6 = col(6); c7 = col(7); c8 = col(8)
            printf "cell steps: rows %.3f %.3f %.3f, columns %.3f %.3f %.3f\n", r4, r5, r6, c6, c7, c8 > "/dev/stderr"
            rn = r4 > r6 ? r4 : r6; cn = c6 > c8 ? c6 : c8
            print (r5 > 0.06 && r5 > 3 * rn) || (c7 > 0.06 && c7 > 3 * cn) ? "yes" : "no"
        }'
}
# Reports lines "FRAMES n counter hooks": asks once more and sets COUNTER
# and HOOKS from the answer.
ASKED=0
ask() {
    ASKED=$((ASKED + 1))
    touch "$TREE/Bin/ASK"
    wait_for_out "FRAMES $ASKED " || return 1
    set -- $(grep "^FRAMES $ASKED " "$TREE/out" | head -1)
    COUNTER=$3 HOOKS=$4
}
# Waits until the counter, looked at ten hooks apart, stays (stopped) or
# moves (running).
counter_is() { # stopped | running
    local end=$((SECONDS + 60)) before hooks
    while [ $SECONDS -lt $end ]; do
        ask || return 1
        before=$COUNTER hooks=$HOOKS
        while ask && [ "$HOOKS" -lt $((hooks + 10)) ]; do :; done
        if [ "$1" = stopped ] && [ "$COUNTER" = "$before" ]; then return 0; fi
        if [ "$1" = running ] && [ "$COUNTER" != nil ] && [ "$COUNTER" -gt "$before" ] 2>/dev/null; then return 0; fi
    done
    return 1
}
# The main frame (found by editor_started) given the keyboard again.
frame_window() {
    [ -n "$FRAME" ] && xdotool windowfocus --sync "$FRAME"
}
# Waits until the view has drawn ten hooks after the line that begins with
# the text, then takes the screenshot.
shot_after() { # text file
    wait_for_out "$1" || return 1
    ask || return 1
    local hooks=$HOOKS
    while ask && [ "$HOOKS" -lt $((hooks + 10)) ]; do :; done
    import -window root "$2"
}

(cd "$TREE/Bin" && exec timeout "$(time_left)" ./KilnEditor) >"$TREE/out" 2>"$TREE/err" &
EDITOR_PID=$!
editor_started || { fail "the editor did not start"; exit 1; }
editor_rect name GLCanvas || { fail "no engine view"; exit 1; }
VIEW=$((RW - 4))x$((RH - 4))+$((RX + 2))+$((RY + 2))

# ---------------------------------------------------------------- Load Level
xdotool key alt+f
xdotool key l
DIALOG=
for _ in $(seq 1 300); do
    DIALOG=$(xdotool search --onlyvisible --name '^Choose a Level:$' 2>/dev/null | head -1)
    [ -n "$DIALOG" ] && break
    sleep 0.1
done
[ -n "$DIALOG" ] || { fail "Load Level showed no level list"; exit 1; }
# The last of the sorted levels, DM_Sacred, then the Load button below the
# list.
xdotool key End
eval "$(xdotool getwindowgeometry --shell "$DIALOG")"
xdotool mousemove $((X + 45)) $((Y + 351)) click 1
shot_after "LEVEL DM_Sacred" "$TREE/loaded.png" || fail "the chosen level was not loaded"
if [ -e "$TREE/loaded.png" ]; then
    BRIGHT=$(mean "$TREE/loaded.png" "$VIEW")
    CUT=$(quartered "$TREE/loaded.png" "$VIEW")
    echo "loaded view: brightness $BRIGHT, cut into quarters: $CUT"
    awk -v b="$BRIGHT" 'BEGIN { exit !(b > 0.08) }' || fail "the loaded level's view is dark ($BRIGHT)"
    check_eq "the loaded level is one view, not four quarters" "no" "$CUT"
fi

# ---------------------------------------------------------------- restart and play
touch "$TREE/Bin/PLAY"
shot_after "Playing" "$TREE/played.png" || fail "the scripts' restart did not play the level"
if [ -e "$TREE/played.png" ]; then
    PLAYED=$(mean "$TREE/played.png" "$VIEW")
    echo "view after the restart and play: brightness $PLAYED"
    awk -v b="$PLAYED" 'BEGIN { exit !(b > 0.08) }' || fail "the world stays hidden after the restart ($PLAYED)"
fi

# ---------------------------------------------------------------- Disable Scripts
counter_is running || fail "the sample's frame counter does not run"
frame_window
xdotool key alt+v
xdotool key i
counter_is stopped || fail "Disable Scripts did not stop the sample's frame counter"
frame_window
xdotool key alt+v
xdotool key i
counter_is running || fail "Disable Scripts chosen again did not resume the counter"

# ---------------------------------------------------------------- bars
editor_rect 129 || { fail "no Pathfinding Bar"; exit 1; }
DOCKED="$RX $RY"
# Dragged by its gripper into the middle of the view, the bar floats there.
# The report follows the bar through the drag: each step waits until the
# bar has come off its dock, then until it floats where it is let go.
near() { # x y
    editor_rect 129 >/dev/null && [ "$RX $RY" != "$DOCKED" ] && [ $((RX - $1)) -gt -40 ] && [ $((RX - $1)) -lt 40 ] &&
        [ $((RY - $2)) -gt -40 ] && [ $((RY - $2)) -lt 40 ]
}
frame_window
xdotool mousemove $((RX + 3)) $((RY + RH / 2)) mousedown 1
MOVED=
for step in 1 2 3 4 5 6 7 8 9 10; do
    xdotool mousemove $((RX + 3 + step * 4)) $((RY + RH / 2 + step * 6))
    sleep 0.05
done
for _ in $(seq 1 100); do
    editor_rect 129 >/dev/null && [ "$RX $RY" != "$DOCKED" ] && break
    xdotool mousemove_relative 3 3
    sleep 0.1
done
for _ in $(seq 1 100); do
    xdotool mousemove 400 420
    near 400 420 && break
    sleep 0.1
done
xdotool mouseup 1
for _ in $(seq 1 100); do
    near 400 420 && { MOVED="$RX $RY $RW $RH"; break; }
    sleep 0.1
done
[ -n "$MOVED" ] || { fail "the Pathfinding Bar did not move"; grep '^129 ' "$KILNEDITOR_WINDOW_REPORT"; }
frame_window
xdotool key alt+v
xdotool key t
HIDDEN=
for _ in $(seq 1 300); do
    grep -q '^128 ' "$KILNEDITOR_WINDOW_REPORT" || { HIDDEN=yes; break; }
    sleep 0.1
done
[ -n "$HIDDEN" ] || fail "the Standard Bar was not hidden"
touch "$TREE/Bin/BYE"
wait_for_end "$EDITOR_PID" || fail "the editor did not close"
wait "$EDITOR_PID"
check_eq "editor exit code" "0" "$?"

# The editor again: the bars come back where they were left.
rm -f "$KILNEDITOR_WINDOW_REPORT"
(cd "$TREE/Bin" && exec timeout "$(time_left)" ./KilnEditor) >"$TREE/out" 2>"$TREE/err" &
EDITOR_PID=$!
ASKED=0
editor_started || { fail "the editor did not start again"; exit 1; }
if [ -n "$MOVED" ]; then
    editor_rect 129 && check_eq "the Pathfinding Bar where it was left" "$MOVED" "$RX $RY $RW $RH"
fi
editor_rect name GLCanvas
grep -q '^128 ' "$KILNEDITOR_WINDOW_REPORT" && fail "the Standard Bar came back shown"
# Caps Lock turned on shows its indicator in the status bar's first lock
# pane (ink where it was empty), and off again clears it.
# (The bar is child 59393 in the toolkit's window form, 29393.)
if editor_rect 29393; then
    CAPS=48x$((RH - 6))+$((RX + RW - 3 * 48 - 20))+$((RY + 3))
    ink() { convert "$1" -crop "$CAPS" +repage -colorspace Gray -threshold 50% -negate -format '%[fx:mean]' info:; }
    until_ink() { # test
        local end=$((SECONDS + 60)) i
        while [ $SECONDS -lt $end ]; do
            import -window root "$TREE/status.png"
            i=$(ink "$TREE/status.png")
            awk -v i="$i" "BEGIN { exit !($1) }" && return 0
            sleep 0.2
        done
        echo "  ink $i"
        return 1
    }
    until_ink "i < 0.005" || fail "the caps-lock pane shows something before Caps Lock"
    frame_window
    xdotool key Caps_Lock
    until_ink "i > 0.02" && echo "ok: Caps Lock shows its indicator" || fail "Caps Lock shows no indicator"
    xdotool key Caps_Lock
    until_ink "i < 0.005" && echo "ok: the indicator goes with Caps Lock" || fail "the caps-lock indicator stays"
else
    fail "no status bar"
fi
touch "$TREE/Bin/BYE"
wait_for_end "$EDITOR_PID" || fail "the editor did not close the second time"
PROFILE="$XDG_CONFIG_HOME/Tarnworks/KilnEditor.conf"
check_contains "command bars in the profile" "$(cat "$PROFILE" 2>/dev/null)" "[CommandBars]"
[ $FAILED -eq 0 ] || { echo "--- stderr"; tail -30 "$TREE/err"; }
exit $FAILED
