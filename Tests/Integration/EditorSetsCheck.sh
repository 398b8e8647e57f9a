#!/usr/bin/env bash
# KilnEditor's "Draw Disabled Waypoint Sets" check mark under a virtual X
# display: off while the old walk map is edited (although the new one's
# switch is on), on once "If selected, new waypoints are shown" picks the new
# walk map, and off again after the entry flips the switch. The menus are
# worked with the keyboard; the entry's check box is compared between the
# states from screenshots of its menu.
#   EditorSetsCheck.sh BUILD
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
for tool in Xvfb import compare xdotool; do
    command -v $tool >/dev/null || { echo "skipped: $tool missing"; exit 77; }
done
[ -x "$BUILD/Bin/KilnEditor" ] || { echo "skipped: no KilnEditor"; exit 77; }
make_tree "$BUILD"
cp "$BUILD/Bin/KilnEditor" "$TREE/Bin/"
export HOME="$TREE/home" XDG_CONFIG_HOME="$TREE/home/.config"
mkdir -p "$HOME"
export KILNEDITOR_BOX_ANSWERS=ok,ok,ok,ok
XVFB=
EDITOR_PID=
trap 'kill $EDITOR_PID $XVFB 2>/dev/null; wait_programs || STOP_FAILED=1; [ -n "${KEEP_TREE:-}" ] || rm -rf "$TREE"; [ -z "${STOP_FAILED:-}" ] || exit 1' EXIT
start_virtual_display 701 710 1024x768

cat >"$TREE/Data/LScripts/Loader.lua" <<'LUA'
DoFile("../Data/LScripts/Game.lua")
io.stdout:setvbuf("line")
local frames = 0
function Game_GC()
    frames = frames + 1
    if frames == 3 then print("READY") end
end
LUA
(cd "$TREE/Bin" && exec ./KilnEditor) >"$TREE/out" 2>"$TREE/err" &
EDITOR_PID=$!
# A start under the sanitizers on a loaded machine may take minutes.
editor_started READY "KilnEditor" || { fail "the editor did not start"; exit 1; }
# The pointer away from where the menus open, so that it highlights nothing.
xdotool mousemove 1010 750

# The top-level windows on the screen: each open menu is one of its own.
visible_windows() { xdotool search --onlyvisible --name "" 2>/dev/null | sort; }
WINDOWS=$(visible_windows)
# The windows of the list that have a size: the toolkit maps a 1x1 window
# beside each menu, which may show before the menu itself does.
sized_windows() { # windows
    local w WIDTH HEIGHT
    for w in $1; do
        eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null | grep -E '^(WIDTH|HEIGHT)=')"
        [ "$((${WIDTH:-0} * ${HEIGHT:-0}))" -ge 100 ] && echo "$w"
        WIDTH= HEIGHT=
    done
}
# Waits until the windows on the screen are those of the list and more
# (with a count: that many more at least, counting only windows with a
# size); prints the new ones.
wait_more_windows() { # list [count]
    local now end=$((SECONDS + $(time_left)))
    while [ "$SECONDS" -lt "$end" ]; do
        now=$(sized_windows "$(visible_windows | comm -13 <(printf '%s\n' "$1") -)")
        if [ -n "$now" ] && [ "$(printf '%s\n' "$now" | wc -l)" -ge "${2:-1}" ]; then
            printf '%s\n' "$now"
            return 0
        fi
        sleep 0.1
    done
    return 1
}
wait_menus_closed() {
    local end=$((SECONDS + $(time_left)))
    while [ "$SECONDS" -lt "$end" ]; do
        [ "$(visible_windows)" = "$WINDOWS" ] && return 0
        sleep 0.1
    done
    fail "a menu stayed open"
    return 1
}
# The theme's accent blue, a highlighted menu entry's background.
ACCENT='#[0-5][0-9A-F]{3}[C-F][0-9A-F]'
# Waits until the menu shows an entry highlighted: a menu opened from the
# keyboard highlights its first entry once it has the keyboard. False when
# the test's time runs out first.
wait_highlight() { # window
    local end=$((SECONDS + $(time_left)))
    while [ "$SECONDS" -lt "$end" ]; do
        [ "$(import -window "$1" -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | grep -cE "$ACCENT")" -ge 200 ] &&
            return 0
        sleep 0.1
    done
    return 1
}
# Waits until a window new since the list shows an entry highlighted, and
# prints it: the menu opened from the keyboard, once it has the keyboard
# (whatever other window came up beside it meanwhile). False when the
# test's time runs out first.
wait_lit_menu() { # list
    local w end=$((SECONDS + $(time_left)))
    while [ "$SECONDS" -lt "$end" ]; do
        for w in $(sized_windows "$(visible_windows | comm -13 <(printf '%s\n' "$1") -)"); do
            [ "$(import -window "$w" -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | grep -cE "$ACCENT")" -ge 200 ] &&
                { echo "$w"; return 0; }
        done
        sleep 0.1
    done
    return 1
}
# Whether the menu's last entry is highlighted: its row, just above the
# menu's lower edge, right of its text.
last_entry_lit() { # window
    local WIDTH HEIGHT
    eval "$(xdotool getwindowgeometry --shell "$1" | grep -E '^(WIDTH|HEIGHT)=')"
    import -window "$1" -crop 40x1+$((WIDTH - 60))+$((HEIGHT - 13)) -depth 8 txt:- 2>/dev/null |
        grep -o '#[0-9A-F]\{6\}' | tr '\n' ' ' | grep -qE "($ACCENT ){20}"
}
# Walks the menu to its last entry: once the menu shows its first entry
# highlighted (it has the keyboard), one press of the key (Up, which wraps
# round), then waits until the menu shows the last entry highlighted. Each
# press is sent once the menu has shown the one before it: presses sent
# while the menu's pictures lag behind walked the highlight round and round.
key_to_last_entry() { # window key
    local end
    wait_highlight "$1" || { fail "the menu did not take the keyboard"; return 1; }
    xdotool key "$2"
    end=$((SECONDS + $(time_left)))
    until last_entry_lit "$1"; do
        [ "$SECONDS" -lt "$end" ] || { fail "the menu did not highlight its last entry"; return 1; }
        sleep 0.1
    done
}

# Opens Walk Map > Waypoint Sets (the last entry of each), highlights the
# last entry of the sets, "Draw Disabled Waypoint Sets", and keeps a picture
# of its check box. The menus stay open.
SETS=
shot_check() { # file
    xdotool key alt+w
    local menus
    local menu
    menu=$(wait_lit_menu "$WINDOWS") || { fail "the menu did not take the keyboard"; return 1; }
    menus=$(sized_windows "$(visible_windows | comm -13 <(printf '%s\n' "$WINDOWS") -)")
    key_to_last_entry "$menu" Up || return 1
    xdotool key Right
    wait_more_windows "$WINDOWS" $(($(printf '%s\n' "$menus" | wc -l) + 1)) >/dev/null ||
        { fail "no Waypoint Sets menu"; return 1; }
    # The sets' menu is the new window that lies furthest to the right.
    SETS=$(for w in $(sized_windows "$(visible_windows | comm -13 <(printf '%s\n' "$WINDOWS") -)"); do
        eval "$(xdotool getwindowgeometry --shell "$w")"
        echo "$X $w"
    done | sort -n | tail -1 | cut -d' ' -f2)
    key_to_last_entry "$SETS" Up || return 1
    # The check box at the left of the entry's row.
    eval "$(xdotool getwindowgeometry --shell "$SETS")"
    import -window root -crop 30x22+$((X + 2))+$((Y + HEIGHT - 24)) "$1"
}
same_pictures() { # a b
    [ "$(compare -metric AE "$1" "$2" null: 2>&1)" = 0 ]
}

# The old walk map: no check mark, whatever the new one's switch says.
shot_check "$TREE/old.png" || exit 1
xdotool key Escape Escape Escape
wait_menus_closed

# "If selected, new waypoints are shown": 12 entries above the last.
xdotool key alt+w
MENU=$(wait_lit_menu "$WINDOWS") || fail "the menu did not take the keyboard"
key_to_last_entry "$MENU" Up
xdotool key Up Up Up Up Up Up Up Up Up Up Up Up Return
wait_menus_closed

# The new walk map shows its switch (on at the start), and the entry flips it.
shot_check "$TREE/new.png" || exit 1
if same_pictures "$TREE/old.png" "$TREE/new.png"; then
    fail "the check mark does not show the new walk map's switch"
else
    echo "ok: the new walk map's switch is checked"
fi
xdotool key Return
wait_menus_closed
shot_check "$TREE/flipped.png" || exit 1
same_pictures "$TREE/old.png" "$TREE/flipped.png" && echo "ok: the entry clears the check mark" ||
    fail "the check mark stays after the entry"
xdotool key Escape Escape Escape
wait_menus_closed

# File > Exit, the File menu's last entry.
xdotool key alt+f Up Return
wait_for_end "$EDITOR_PID" || fail "the editor did not close"
wait "$EDITOR_PID"
check_eq "editor exit code" "0" "$?"
if grep -q "ERROR: AddressSanitizer\|runtime error:" "$TREE/err"; then fail "sanitizer report"; fi
exit $FAILED
