#!/usr/bin/env bash
# KilnEditor's walk-map commands from its Walk Map menu under a virtual X
# display, on the sample level, with real dialogs and boxes: the
# new-waypoints switch picks the pathfinder the scripts' queries use; Load
# Map reads the first-generation map through the file dialog; Select All and
# Delete Selected with the waypoints shown empty the waypoint set of the
# zone the camera is in; Save Map writes the map and its floors file, which
# load back with the edit; in the new generation Save Map asks the
# final-build question first and No still saves; the connect/disconnect
# dialog refuses a field that holds no number, stays open and then
# disconnects the selected waypoints; the Output pane lists every load and
# save.
#   EditorWalkMap.sh BUILD
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
for tool in Xvfb xdotool xclip; do
    command -v $tool >/dev/null || { echo "skipped: $tool missing"; exit 77; }
done
[ -x "$BUILD/Bin/KilnEditor" ] || { echo "skipped: no KilnEditor"; exit 77; }
make_tree "$BUILD"
cp "$BUILD/Bin/KilnEditor" "$TREE/Bin/"
rm -rf "$TREE/Data/Textures/Levels"
printf 'RenderDevice = 2\n' >"$TREE/Bin/config.ini"
export HOME="$TREE/home" XDG_CONFIG_HOME="$TREE/home/.config"
mkdir -p "$HOME" "$TREE/maps"
editor_report
# The boxes are real windows here, answered with the mouse.
unset KILNEDITOR_BOX_ANSWERS
XVFB=
EDITOR_PID=
trap 'kill $EDITOR_PID $XVFB 2>/dev/null; wait_programs || STOP_FAILED=1; [ -n "${KEEP_TREE:-}" ] || rm -rf "$TREE"; [ -z "${STOP_FAILED:-}" ] || exit 1' EXIT
start_virtual_display 861 910 1024x768

# The game and the editor's layer without the sample's own walk map; the
# scripts print what the commands changed, counted through WPT's queries.
cat >"$TREE/Data/LScripts/Loader.lua" <<'LUA'
DoFile("../Data/LScripts/Game.lua")
DoFile("../Data/LScripts/Editor/Editor.lua")
io.stdout:setvbuf("line")
-- Which pathfinder the queries use: path handles of the second generation
-- are numbers.
function Generation()
    local p = PATH.Create()
    local kind = type(p)
    PATH.Release(p)
    return kind == "number" and "second" or "first"
end
-- The first generation's zone sets with waypoints, and the waypoints.
function FirstCounts()
    local sets, points = 0, 0
    for set = 0, 15 do
        local i = 0
        while WPT.GetPosition(set, i) do i = i + 1 end
        if i > 0 then sets = sets + 1 end
        points = points + i
    end
    return sets, points
end
-- The second generation's waypoints and connections.
function SecondCounts()
    local points, paths = 0, 0
    while WPT.GetPosition(0, points) do
        paths = paths + WPT.GetPathsNumber(0, points)
        points = points + 1
    end
    return points, paths
end
function Show(tag, ...)
    local parts = {}
    for i = 1, select("#", ...) do parts[i] = tostring((select(i, ...))) end
    print(tag .. " " .. table.concat(parts, " "))
end
-- The level with the camera in its hall; then, each frame, the pathfinder
-- the queries use and its counts, printed whenever they change.
local frames, last = 0, {}
local function watch(tag, ...)
    local parts = {}
    for i = 1, select("#", ...) do parts[i] = tostring((select(i, ...))) end
    local line = table.concat(parts, " ")
    if last[tag] ~= line then
        last[tag] = line
        print(tag .. " " .. line)
    end
end
function Game_GC()
    frames = frames + 1
    if frames == 3 then
        print("LOADED " .. tostring(Game:LoadLevel("DM_Sacred")))
        CAM.SetPos(3, 1.5, 12)
    elseif frames == 6 then
        print("READY")
    elseif frames > 6 then
        local generation = Generation()
        watch("GEN", generation)
        if generation == "first" then watch("FIRST", FirstCounts()) else watch("SECOND", SecondCounts()) end
    end
end
LUA

# A visible window whose name matches, within 30 s.
wait_window() { # name
    local w=
    for _ in $(seq 1 300); do
        w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
        [ -n "$w" ] && { echo "$w"; return 0; }
        sleep 0.1
    done
    return 1
}
wait_gone() { # name
    for _ in $(seq 1 300); do
        xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    return 1
}
# Waits (for what the test has left) until the editor has written both
# files: a save dialog closes before the editor writes what it names.
wait_files() { # file...
    local f end=$((SECONDS + $(time_left)))
    for f in "$@"; do
        until [ -s "$f" ]; do
            [ "$SECONDS" -lt "$end" ] || return 1
            sleep 0.1
        done
    done
}
# The line of output that starts with the tag, without the tag.
shown() { grep "^$1 " "$TREE/out" | tail -1 | cut -d' ' -f2-; }

FRAME=
# Runs a line in the "LUA Script Command:" prompt (Ctrl+L).
script() { # text
    xdotool windowfocus --sync "$FRAME"
    xdotool key ctrl+l
    local prompt
    prompt=$(wait_window "LUA Script Command:") || { fail "no script prompt"; return 1; }
    xdotool windowfocus --sync "$prompt"
    # No window manager: the field gets the keys once it is clicked.
    local X Y WIDTH
    eval "$(xdotool getwindowgeometry --shell "$prompt" | grep -E '^(X|Y|WIDTH)=')"
    xdotool mousemove $((X + WIDTH / 2)) $((Y + 20)) click 1
    xdotool key ctrl+a BackSpace
    xdotool type --delay 2 "$1"
    xdotool key Return
    wait_gone "LUA Script Command:"
}
# A script line whose result line starts with the tag: run, then waited for.
ask() { # tag text
    script "$2"
    wait_for_out "$1 " || fail "no answer to $1"
}
# The Walk Map menu's entry by its place (from 0), or an entry of one of
# its sub-menus.
walk_menu() { # index [index in the sub-menu]
    xdotool windowfocus --sync "$FRAME"
    xdotool key alt+w
    local i
    for i in $(seq 1 "$1"); do xdotool key Down; done
    if [ -n "${2:-}" ]; then
        xdotool key Right
        for i in $(seq 1 "$2"); do xdotool key Down; done
    fi
    xdotool key Return
}
# The file dialog of the title takes a whole path: the open dialogs' location
# field (Ctrl+L) or the save dialog's name field. Its name completion may
# take the first Enter, so Enter goes again until the dialog has closed.
file_dialog() { # title path open|save
    local d
    d=$(wait_window "^$1\$") || { fail "no dialog $1"; return 1; }
    xdotool windowfocus --sync "$d"
    if [ "$3" = open ]; then xdotool key ctrl+l; else xdotool key ctrl+a; fi
    xdotool type --delay 2 "$2"
    for _ in $(seq 1 15); do
        xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
        xdotool windowfocus --sync "$d" 2>/dev/null
        xdotool key Return
        for _ in $(seq 1 10); do
            xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
            sleep 0.1
        done
    done
    fail "the dialog $1 did not take $2"
}
# Clicks the button of a box at the given share of its width, on its
# bottom row.
click_box() { # window share-of-width (percent)
    local X Y WIDTH HEIGHT
    eval "$(xdotool getwindowgeometry --shell "$1" | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
    xdotool mousemove $((X + WIDTH * $2 / 100)) $((Y + HEIGHT - 15)) click 1
}
# The Output pane's text (its control is window 248 of the editor's
# report), copied as a user would: select all, copy.
output_text() {
    editor_click 248 >/dev/null || return 1
    xdotool key ctrl+a ctrl+c
    xclip -o -selection clipboard 2>/dev/null
}
# Waits until the Output pane shows the line (it shows new text every half
# second).
wait_output() { # line
    for _ in $(seq 1 60); do
        output_text | grep -qxF -- "$1" && return 0
        sleep 0.5
    done
    return 1
}

(cd "$TREE/Bin" && exec ./KilnEditor) >"$TREE/out" 2>"$TREE/err" &
EDITOR_PID=$!
# The level loaded and a few frames drawn from the camera's place.
editor_started READY "KilnEditor" || fail "the editor did not start"
check_contains "the level loads" "$(cat "$TREE/out")" "LOADED true"
wait_for_out "FIRST 0 0" || fail "no first-generation counts"

# "If selected, new waypoints are shown", twice: the scripts' queries
# follow the switch.
walk_menu 7
wait_for_out "GEN second" || fail "the switch did not reach the world's selector"
walk_menu 7
wait_for_count "GEN first" 2 || fail "the switch did not come back"
check_eq "the new-waypoints switch picks the world's pathfinder" "first second first" \
    "$(grep "^GEN " "$TREE/out" | cut -d' ' -f2 | tr '\n' ' ' | sed 's/ $//')"

# Load Map in the first generation, through its file dialog.
walk_menu 8
file_dialog "Load Map" "$TREE/Data/Maps/DM_Sacred.wpm" open
wait_for_count "FIRST " 2 || fail "Load Map did not load the map"
read -r OLD_SETS OLD_POINTS <<<"$(shown FIRST)"
[ "${OLD_SETS:-0}" -ge 2 ] && echo "ok: the map has $OLD_SETS zone sets, $OLD_POINTS waypoints" ||
    fail "Load Map did not load the map ($(shown FIRST))"

# Waypoints shown, Way Points > Select All, Delete Selected: the hall's set
# goes, the other zones keep theirs.
walk_menu 5
walk_menu 13 0
walk_menu 0
wait_for_count "FIRST " 3 || fail "Delete Selected changed nothing"
read -r SETS POINTS <<<"$(shown FIRST)"
if [ "${SETS:-0}" -eq $((OLD_SETS - 1)) ] && [ "${POINTS:-0}" -lt "${OLD_POINTS:-0}" ] && [ "${POINTS:-0}" -gt 0 ]; then
    echo "ok: the camera zone's waypoints were deleted"
else
    fail "Select All and Delete Selected in the camera's zone ($OLD_SETS $OLD_POINTS -> $(shown FIRST))"
fi

# Prepare Portal Nodes (its number prompt, the default depth taken) makes
# the map whole again: a portal whose zone lost its waypoints gets new
# ones. Save Map (no question in the first generation), then the saved map
# loads back as it was saved.
walk_menu 15
if PROMPT=$(wait_window "^Prepare Portal Nodes:\$"); then
    eval "$(xdotool getwindowgeometry --shell "$PROMPT" | grep -E '^(X|Y|WIDTH)=')"
    xdotool mousemove $((X + WIDTH * 3 / 4)) $((Y + 20)) click 1
    xdotool key Return
    wait_gone "^Prepare Portal Nodes:\$" || fail "the portal-node prompt stayed"
else
    fail "no portal-node prompt"
fi
wait_for_count "FIRST " 4 || fail "Prepare Portal Nodes changed nothing"
PREPARED=$(shown FIRST)
walk_menu 11
file_dialog "Save Map" "$TREE/maps/edited.wpm" save
wait_files "$TREE/maps/edited.wpm" "$TREE/maps/edited.flm" && echo "ok: the map and its floors file" ||
    fail "Save Map did not write edited.wpm and edited.flm"
walk_menu 8
file_dialog "Load Map" "$TREE/maps/edited.wpm" open
ask "RELOADED" "Show('RELOADED', FirstCounts())"
check_eq "the saved map loads back as saved" "$PREPARED" "$(shown RELOADED)"
case "$(cat "$TREE/err")" in *"Save as Final Build"*) fail "the first generation asked for a final build" ;; esac

# The new generation: Load Map of a ".wps" file; Save Map asks the
# final-build question, and No still opens the save dialog.
walk_menu 7
walk_menu 8
file_dialog "Load Map" "$TREE/Data/Maps/DM_Sacred.wps" open
walk_menu 11
if BOX=$(wait_window "^Walk Map\$"); then
    click_box "$BOX" 25
    wait_gone "^Walk Map\$" || fail "the final-build box stayed"
    file_dialog "Save Map" "$TREE/maps/second.wps" save
else
    fail "no final-build question"
fi
check_contains "the final-build question" "$(cat "$TREE/err")" \
    "Walk Map: Save as Final Build (generate set/portal structures)?"
wait_files "$TREE/maps/second.wps" "$TREE/maps/second.fls" && echo "ok: the new map and its floors file" ||
    fail "Save Map did not write second.wps and second.fls"

# Connect/disconnect in a distance range on every waypoint: a field that
# holds no number is refused with its box and the dialog stays; a range no
# pair lies in then disconnects them all.
# (the first line is the empty map's, from the switch's test)
wait_for_count "SECOND " 2 || fail "no second-generation counts"
read -r NEW_POINTS NEW_PATHS <<<"$(shown SECOND)"
walk_menu 13 0
walk_menu 1
if DLG=$(wait_window "^Connect / Disconnect Way Points\$"); then
    eval "$(xdotool getwindowgeometry --shell "$DLG" | grep -E '^(X|Y|WIDTH)=')"
    xdotool mousemove $((X + WIDTH * 3 / 4)) $((Y + 20)) click 1
    xdotool key ctrl+a
    xdotool type "abc"
    xdotool key Return
    for _ in $(seq 1 300); do grep -q "^KilnEditor: Please enter a number.$" "$TREE/err" && break; sleep 0.1; done
    BOX=
    for _ in $(seq 1 300); do
        BOX=$(xdotool search --onlyvisible --name "^KilnEditor\$" 2>/dev/null | grep -vx "$FRAME" | head -1)
        [ -n "$BOX" ] && break
        sleep 0.1
    done
    [ -n "$BOX" ] && click_box "$BOX" 50 || fail "no box for a field without a number"
    for _ in $(seq 1 300); do
        [ -z "$(xdotool search --onlyvisible --name "^KilnEditor\$" 2>/dev/null | grep -vx "$FRAME")" ] && break
        sleep 0.1
    done
    xdotool search --onlyvisible --name "^Connect / Disconnect Way Points\$" >/dev/null &&
        echo "ok: the dialog stays open after a refused field" || fail "the dialog closed on a refused field"
    xdotool mousemove $((X + WIDTH * 3 / 4)) $((Y + 20)) click 1
    xdotool key ctrl+a
    xdotool type "1000"
    xdotool key Tab ctrl+a
    xdotool type "2000"
    xdotool key Return
    wait_gone "^Connect / Disconnect Way Points\$" || fail "the dialog did not close"
else
    fail "no connect/disconnect dialog"
fi
wait_for_count "SECOND " 3 || fail "the connections did not change"
[ "${NEW_PATHS:-0}" -gt 0 ] && check_eq "every connection cut, every waypoint kept" "$NEW_POINTS 0" "$(shown SECOND)" ||
    fail "the new map has no connections ($NEW_POINTS $NEW_PATHS)"

# The Output pane lists each load and save with its result (read once the
# last of them has arrived).
wait_output "Save floors $TREE/maps/second.fls: done" || fail "the Output pane lacks the last save"
PANE=$(output_text)
for line in "Load map $TREE/Data/Maps/DM_Sacred.wpm: done" "Load floors $TREE/Data/Maps/DM_Sacred.flm: done" \
    "Save map $TREE/maps/edited.wpm: done" "Save floors $TREE/maps/edited.flm: done" \
    "Load map $TREE/maps/edited.wpm: done" "Load map $TREE/Data/Maps/DM_Sacred.wps: done" \
    "Save map $TREE/maps/second.wps: done" "Save floors $TREE/maps/second.fls: done"; do
    grep -qxF -- "$line" <<<"$PANE" && echo "ok: Output: $line" || fail "the Output pane lacks: $line"
done

script "Exit()"
wait_for_end "$EDITOR_PID" || fail "the editor did not close"
wait "$EDITOR_PID"
check_eq "editor exit code" "0" "$?"
if grep -q "ERROR: AddressSanitizer\|runtime error:" "$TREE/err"; then fail "sanitizer report"; fi
if [ $FAILED -ne 0 ]; then
    echo "--- out"; tail -30 "$TREE/out"
    echo "--- stderr"; grep -v "AL lib\|ALSA\|dconf" "$TREE/err" | tail -30
    echo "--- Output pane"; output_text 2>/dev/null | tail -20
fi
exit $FAILED
