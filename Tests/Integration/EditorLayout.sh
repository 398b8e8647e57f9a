#!/usr/bin/env bash
# KilnEditor's layout under a virtual X display, as a user meets it: a
# level opened with File → Load Level is first seen from that level's own
# start; the ParticleFX group starts collapsed to its tab at the frame's
# left edge, opens while the mouse is over the tab and collapses when the
# mouse leaves; the Standard Bar dragged off its dock by its gripper floats
# where it is let go and comes back there after a restart; a profile whose
# "CommandBars" section names a bar that does not exist starts with the
# bars in their default places and one warning, and the editor leaves the
# profile as it was; so does a docking layout that is damaged or would hide
# the engine's view, and the engine view shows.
#   EditorLayout.sh BUILD
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
for tool in Xvfb xdotool; do
    command -v $tool >/dev/null || { echo "skipped: $tool missing"; exit 77; }
done
[ -x "$BUILD/Bin/KilnEditor" ] || { echo "skipped: no KilnEditor"; exit 77; }
make_tree "$BUILD"
echo "tree $TREE"
cp "$BUILD/Bin/KilnEditor" "$TREE/Bin/"
printf 'RenderDevice = 2\n' >"$TREE/Bin/config.ini"
export HOME="$TREE/home" XDG_CONFIG_HOME="$TREE/home/.config"
mkdir -p "$HOME"
PROFILE="$XDG_CONFIG_HOME/Tarnworks/KilnEditor.conf"
export KILNEDITOR_BOX_ANSWERS=ignore,ignore,ignore
editor_report
XVFB=
EDITOR_PID=
trap 'kill $EDITOR_PID $XVFB 2>/dev/null; wait_programs || STOP_FAILED=1; [ -n "${KEEP_TREE:-}" ] || rm -rf "$TREE"; [ -z "${STOP_FAILED:-}" ] || exit 1' EXIT
start_virtual_display 1211 1240 1024x768

# The sample as it ships, and beside it a driver that reports each level
# the editor opens with where its camera stands then, and ends the editor
# on a mark file.
mv "$TREE/Data/LScripts/Loader.lua" "$TREE/Data/LScripts/SampleLoader.lua"
cat >"$TREE/Data/LScripts/Loader.lua" <<'LUA'
DoFile("../Data/LScripts/SampleLoader.lua")
io.stdout:setvbuf("line")
local gc, level = 0, nil
local base = Game_GC
function Game_GC(...)
    if base then base(...) end
    gc = gc + 1
    if gc == 3 then print("READY") end
    if Lev and Lev._Name ~= level then
        level = Lev._Name
        local x, y, z = CAM.GetPos()
        local yaw = CAM.GetAng()
        print(string.format("LEVEL %s %.2f %.2f %.2f %.2f", tostring(level), x, y, z, yaw))
    end
    local f = io.open("BYE")
    if f then
        f:close()
        os.remove("BYE")
        print("BYE")
        Exit()
    end
end
LUA

start_editor() {
    rm -f "$KILNEDITOR_WINDOW_REPORT"
    (cd "$TREE/Bin" && exec timeout --foreground "$(time_left)" ./KilnEditor) >"$TREE/out" 2>"$TREE/err" &
    EDITOR_PID=$!
    editor_started && editor_rect name GLCanvas
}
stop_editor() {
    touch "$TREE/Bin/BYE"
    wait_for_end "$EDITOR_PID" || { fail "the editor did not close"; return 1; }
    wait "$EDITOR_PID"
    check_eq "editor exit code" "0" "$?"
}
# Waits (for what the test has left) until the test holds on the window
# report: its argument is a shell condition.
until_report() { # condition
    local end=$((SECONDS + $(time_left)))
    until eval "$1"; do
        [ $SECONDS -lt $end ] || return 1
        sleep 0.1
    done
}
shown() { grep -q "^$1 " "$KILNEDITOR_WINDOW_REPORT" 2>/dev/null; }
# Whether the report lists a shown window of that name.
named() { awk -v k="$1" '$1 != "tab" && $2 == k { found = 1 } END { exit !found }' "$KILNEDITOR_WINDOW_REPORT" 2>/dev/null; }
# Checks the camera of the LEVEL line of the level: x, y, z and the yaw
# each within 0.05 of those given.
camera_at() { # level x y z yaw
    wait_for_out "LEVEL $1 " || { fail "the level $1 was not opened"; return; }
    local line
    line=$(grep "^LEVEL $1 " "$TREE/out" | head -1)
    echo "$line"
    set -- $line "$2" "$3" "$4" "$5"
    awk -v x="$3" -v y="$4" -v z="$5" -v w="$6" -v a="$7" -v b="$8" -v c="$9" -v v="${10}" \
        'function d(p, q) { return p > q ? p - q : q - p }
         BEGIN { exit !(d(x, a) < 0.05 && d(y, b) < 0.05 && d(z, c) < 0.05 && d(w, v) < 0.05) }' &&
        echo "ok: $2 is first seen from its start" || fail "$2 is first seen from $3 $4 $5 yaw $6, not from $7 $8 $9 yaw ${10}"
}
# File → Load Level, the level list's entry reached with the keys, Load.
load_level() { # keys...
    xdotool windowfocus --sync "$FRAME"
    xdotool key alt+f
    xdotool key l
    local dialog=
    until_report '[ -n "$(xdotool search --onlyvisible --name "^Choose a Level:$" 2>/dev/null)" ]' ||
        { fail "Load Level showed no level list"; return 1; }
    dialog=$(xdotool search --onlyvisible --name '^Choose a Level:$' 2>/dev/null | head -1)
    xdotool key "$@"
    eval "$(xdotool getwindowgeometry --shell "$dialog")"
    xdotool mousemove $((X + 45)) $((Y + 351)) click 1
}

# ---------------------------------------------------------------- first run
start_editor || { fail "the editor did not start"; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$FRAME")"
FX=$X FY=$Y
VIEW_CX=$CX VIEW_CY=$CY

# The levels are listed sorted: CTA_Relicyard, CTF_Twinkeep, DM_Cloister,
# DM_Sacred. Each is first seen from its start, at eye height: the
# cloister from its court_spawn corner facing the court's middle (yaw 135),
# the hall from the player's start facing east along it (yaw 90).
load_level End Up && camera_at DM_Cloister 4 1.6 4 135
load_level End && camera_at DM_Sacred 3 1.6 12 90

# The ParticleFX group: collapsed to its tab at the left edge.
editor_rect name 250_tab || { fail "no ParticleFX tab"; exit 1; }
TAB="$RX $RY $RW $RH" TAB_X=$RX TAB_W=$RW TAB_CX=$CX TAB_Y=$RY TAB_BOTTOM=$((RY + RH))
[ $((TAB_X - FX)) -lt 4 ] && echo "ok: the ParticleFX tab is at the frame's left edge" ||
    fail "the ParticleFX tab stands at $TAB_X, the frame at $FX"
shown 250 && fail "the ParticleFX group is open at the start"
# The mouse over the tab: the group opens beside it.
xdotool mousemove "$TAB_CX" $((TAB_Y + 40))
if until_report 'shown 250'; then
    editor_rect 250
    echo "ParticleFX open at $RX $RY $RW $RH (tab $TAB)"
    [ "$RX" -ge $((TAB_X + TAB_W)) ] && [ "$RX" -lt $((TAB_X + TAB_W + 20)) ] && [ "$RW" -gt 100 ] &&
        echo "ok: the ParticleFX group opens beside its tab" || fail "the ParticleFX group opened at $RX, $RW wide"
    # Over the group itself it stays open.
    xdotool mousemove $((RX + RW / 2)) $((RY + RH / 2))
    editor_rect tab 249 && xdotool mousemove "$CX" "$CY" click 1
    until_report 'named 249' || fail "the Emitter page did not show in the open group"
    shown 250 || fail "the ParticleFX group collapsed with the mouse over it"
else
    fail "the ParticleFX group did not open with the mouse over its tab"
fi
# The mouse off over the view: the group collapses to its tab again.
xdotool mousemove "$VIEW_CX" "$VIEW_CY"
until_report '! shown 250' && echo "ok: the ParticleFX group collapses when the mouse leaves" ||
    fail "the ParticleFX group stays open after the mouse left"
editor_rect name 250_tab && check_eq "the tab stays where it was" "$TAB" "$RX $RY $RW $RH"

# The Standard Bar: docked on top, dragged by its gripper into the view, it
# floats where it is let go.
editor_rect 128 || { fail "no Standard Bar"; exit 1; }
DOCKED="$RX $RY $RW $RH"
echo "Standard Bar docked at $DOCKED"
near() { # x y
    editor_rect 128 >/dev/null && [ "$RX $RY $RW $RH" != "$DOCKED" ] && [ $((RX - $1)) -gt -40 ] &&
        [ $((RX - $1)) -lt 40 ] && [ $((RY - $2)) -gt -40 ] && [ $((RY - $2)) -lt 40 ]
}
xdotool windowfocus --sync "$FRAME"
xdotool mousemove $((RX + 3)) $((RY + RH / 2)) mousedown 1
# Each step waits for the bar: off its dock, then floating where the mouse
# is let go.
for _ in $(seq 1 200); do
    xdotool mousemove_relative 3 4
    editor_rect 128 >/dev/null && [ "$RX $RY $RW $RH" != "$DOCKED" ] && break
    sleep 0.05
done
for _ in $(seq 1 100); do
    xdotool mousemove 560 420
    near 560 420 && break
    sleep 0.1
done
xdotool mouseup 1
MOVED=
until_report 'near 560 420' && MOVED="$RX $RY $RW $RH"
[ -n "$MOVED" ] && echo "ok: the Standard Bar floats at $MOVED" ||
    { fail "the Standard Bar did not move"; grep '^128 ' "$KILNEDITOR_WINDOW_REPORT"; }
stop_editor

# ---------------------------------------------------------------- second run
start_editor || { fail "the editor did not start again"; exit 1; }
if [ -n "$MOVED" ]; then
    editor_rect 128 && check_eq "the Standard Bar where it was left" "$MOVED" "$RX $RY $RW $RH"
fi
# The tab runs down the left edge from below the docked bars: with the
# Standard Bar floating it starts higher.
editor_rect name 250_tab && check_eq "the ParticleFX tab after a restart" "$TAB_X $TAB_W $TAB_BOTTOM" "$RX $RW $((RY + RH))"
shown 250 && fail "the ParticleFX group is open after a restart"
stop_editor
grep -q '^\[CommandBars\]' "$PROFILE" || fail "no CommandBars section in the profile"

# ---------------------------------------------------------------- a bar that does not exist
sed -i 's/^\[CommandBars\]$/[CommandBars]\nMenu\\ Bar=1/' "$PROFILE"
cp "$PROFILE" "$TREE/profile.before"
start_editor || { fail "the editor did not start with the damaged profile"; exit 1; }
editor_rect 128 && check_eq "the Standard Bar in its default place" "$DOCKED" "$RX $RY $RW $RH"
WARNINGS=$(grep -c 'WARNING: the editor profile.s "CommandBars" section is not used (names a bar that does not exist: "Menu Bar")' "$TREE/err")
check_eq "one warning for the damaged section" "1" "$WARNINGS"
cmp -s "$PROFILE" "$TREE/profile.before" && echo "ok: the profile is left as it was" ||
    fail "the editor rewrote the profile when it refused its section"
stop_editor

# ---------------------------------------------------------------- damaged docking layouts
# A layout that is damaged or would hide the engine's view is not used: the
# editor starts with its engine view in the default layout, warns once,
# and leaves the profile as it was. The cases made from the layout this
# editor saved: only its Output pane's record, and the view's record hidden.
SAVED=$(sed -n '/^\[NormalLayout4\]$/,/^\[/s/^Perspective=//p' "$PROFILE")
[ -n "$SAVED" ] || fail "no docking layout in the profile"
OUTPUT_ONLY="layout2|$(printf '%s' "$SAVED" | tr '|' '\n' | grep '^name=248;' | head -1)|"
VIEW_HIDDEN=$(printf '%s' "$SAVED" | sed 's/\(name=views;[^|]*state=\)[0-9]*;/\12;/')
# what|layout|the start of the reason the warning gives
LAYOUTS="no panes|layout2||it would hide the engine's view
only the Output pane|$OUTPUT_ONLY|it would hide the engine's view
the view hidden|$VIEW_HIDDEN|it would hide the engine's view
not a layout|garbage|it is not a docking layout the editor reads
an unknown field|layout2|name=views;size=big||the record of pane 1 has an unknown field"
set_layout() { # perspective
    LAYOUT=$1 python3 - "$PROFILE" <<'PY'
import os, sys
path, layout = sys.argv[1], os.environ["LAYOUT"]
lines, section, done = open(path).read().split("\n"), None, False
for i, line in enumerate(lines):
    if line.startswith("["):
        section = line
    elif section == "[NormalLayout4]" and line.startswith("Perspective="):
        lines[i] = "Perspective=" + layout
        done = True
if not done:
    sys.exit("no Perspective line")
open(path, "w").write("\n".join(lines))
PY
}
while IFS= read -r row; do
    what=${row%%|*} rest=${row#*|}
    why=${rest##*|} layout=${rest%|*}
    echo "--- the layout \"$layout\" ($what)"
    set_layout "$layout" || { fail "$what: the profile could not be set"; continue; }
    cp "$PROFILE" "$TREE/profile.before"
    start_editor || { fail "$what: the editor did not start, or shows no engine view"; continue; }
    [ "$RW" -gt 100 ] && [ "$RH" -gt 100 ] && echo "ok: $what: the engine view shows, $RW x $RH" ||
        fail "$what: the engine view is $RW x $RH"
    check_eq "$what: one warning" "1" \
        "$(grep -cF "WARNING: the editor profile's \"NormalLayout4\" section is not used ($why" "$TREE/err")"
    cmp -s "$PROFILE" "$TREE/profile.before" && echo "ok: $what: the profile is left as it was" ||
        fail "$what: the editor rewrote the profile when it refused its layout"
    stop_editor
done <<<"$LAYOUTS"
# The layout the editor saved on its last close is taken without a word.
start_editor || fail "the editor did not start with the layout it saved"
check_eq "no warning for the layout the editor saved" "0" "$(grep -c 'NormalLayout4' "$TREE/err")"
stop_editor
[ $FAILED -eq 0 ] || { echo "--- stderr"; tail -30 "$TREE/err"; }
exit $FAILED
