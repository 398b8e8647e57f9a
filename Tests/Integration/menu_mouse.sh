# The menu as a player drives it through the launcher's window: pixel
# counts of the window, the menu cursor's place, moving it and clicking.
# Sourced by the menu tests once TREE is set; menu_window finds the window.
# The launcher's window (WIN), focused, once the launcher (GAME) reports it
# so (launcher_focused); false when the test's time runs out first or the
# launcher ends.
menu_window() {
    launcher_focused "$GAME"
}
PIXELS="$(dirname "${BASH_SOURCE[0]}")/pixels.py"
# count X0 Y0 X1 Y1 R G B TOLERANCE...: pixels of the window near a colour
# in each box; one count a box.
count() {
    window_shot "$WIN" "$TREE/shot.ppm" -depth 8 || return
    python3 "$PIXELS" count "$TREE/shot.ppm" "$@"
}
# Screenshots until the counts satisfy the test (for what the test has
# left, however long a screenshot takes); prints the last counts. TEST is a
# shell condition over $1, $2, ...
count_until() { # TEST box...
    local test=$1 r end=$((SECONDS + $(time_left)))
    shift
    while :; do
        if ! r=$(count "$@"); then
            # No screenshot, and the window is gone: no later one will come.
            xdotool getwindowname "$WIN" >/dev/null 2>&1 || break
        elif (set -- $r; eval "$test"); then
            break
        fi
        [ "$SECONDS" -lt "$end" ] || break
        sleep 0.2
    done
    echo "$r"
}
# A script chunk for Loader.lua (menu_cursor_reporter >> ...) that prints
# "CURSOR x y" whenever the menu cursor's place changes: the place the
# menu draws it at and tests the items against, read without a screenshot.
menu_cursor_reporter() {
    cat <<'LUA'
io.stdout:setvbuf("line")
local cursorGC, cursorX, cursorY = Game_GC, nil, nil
function Game_GC()
    if cursorGC then cursorGC() end
    local x, y = MOUSE.GetPos()
    if x ~= cursorX or y ~= cursorY then
        cursorX, cursorY = x, y
        print(string.format("CURSOR %d %d", x, y))
    end
end
LUA
    CURSOR_REPORTED=1
}
# The menu cursor's place in the window, or nothing: the launcher's last
# report when it has the reporter, else found on a screenshot.
cursor() {
    if [ -n "${CURSOR_REPORTED:-}" ]; then
        grep -a '^CURSOR ' "$TREE/out" 2>/dev/null | tail -n 1 | cut -c8-
        return
    fi
    window_shot "$WIN" "$TREE/cur.ppm" -depth 8 || return
    python3 "$PIXELS" cursor "$TREE/cur.ppm"
}
# The open menu moves its cursor by the mouse's relative motion (the
# device layer's counts, half as much again), not to the pointer's place:
# the mouse is moved by steps until the cursor stands at x, y (60 s at
# most: a loaded machine draws a frame in seconds, not milliseconds).
move_to() { # x y
    local at now dx dy end=$((SECONDS + 60)) moved
    at=$(cursor)
    while [ "$SECONDS" -lt "$end" ]; do
        [ -n "$at" ] || { sleep 0.2; at=$(cursor); continue; }
        read -r cx cy <<<"$at"
        dx=$(($1 - cx)); dy=$(($2 - cy))
        [ "${dx#-}" -le 1 ] && [ "${dy#-}" -le 1 ] && return 0
        xdotool mousemove_relative -- $((dx * 2 / 3)) $((dy * 2 / 3))
        # Until a frame shows the move (20 s at most); the place it shows
        # is where the next step starts.
        moved=$((SECONDS + 20))
        while :; do
            now=$(cursor)
            [ -n "$now" ] && [ "$now" != "$at" ] && break
            [ "$SECONDS" -lt "$moved" ] || break
            sleep 0.1
        done
        at=$now
    done
    return 1
}
click() { # x y
    move_to "$1" "$2" || fail "the menu cursor did not reach $1, $2 (at $(cursor))"
    xdotool click 1
}
# Waits for a frame drawn after the last click: the mouse steps right and
# the menu cursor is seen to follow (20 s at most). A frame hands the page
# the presses it gathered and their releases only in the next frame, so a
# key typed with a click in one frame's input reaches the page before the
# click's release does; typed after this, it comes after the release.
next_frame() {
    local at now end=$((SECONDS + 20))
    at=$(cursor)
    xdotool mousemove_relative -- 2 0
    while [ "$SECONDS" -lt "$end" ]; do
        now=$(cursor)
        [ -n "$now" ] && [ "$now" != "$at" ] && return 0
        sleep 0.1
    done
    return 1
}
