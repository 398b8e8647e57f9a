# The menu as a player drives it through the launcher's window: pixel
# counts of the window, the menu cursor's place, moving it and clicking.
# Sourced by the menu tests once TREE is set; menu_window finds the window.
# The launcher's window (WIN), focused; false when none shows in 30 s.
menu_window() {
    WIN=
    for _ in $(seq 1 300); do
        WIN=$(xdotool search --onlyvisible --name "Grimhold" 2>/dev/null | tail -1)
        [ -n "$WIN" ] && break
        sleep 0.1
    done
    [ -n "$WIN" ] || return 1
    xdotool windowactivate --sync "$WIN" 2>/dev/null || xdotool windowfocus --sync "$WIN"
}
PIXELS="$(dirname "${BASH_SOURCE[0]}")/pixels.py"
# count X0 Y0 X1 Y1 R G B TOLERANCE...: pixels of the window near a colour
# in each box; one count a box.
count() {
    import -window "$WIN" "$TREE/shot.png" 2>/dev/null && convert "$TREE/shot.png" "$TREE/shot.ppm" 2>/dev/null
    python3 "$PIXELS" count "$TREE/shot.ppm" "$@"
}
# Screenshots until the counts satisfy the test (30 s at most); prints the
# last counts. TEST is a shell condition over $1, $2, ...
count_until() { # TEST box...
    local test=$1 r
    shift
    for _ in $(seq 1 60); do
        r=$(count "$@")
        (set -- $r; eval "$test") && break
        sleep 0.5
    done
    echo "$r"
}
# The menu cursor's place in the window, or nothing.
cursor() {
    import -window "$WIN" "$TREE/cur.png" 2>/dev/null && convert "$TREE/cur.png" "$TREE/cur.ppm" 2>/dev/null
    python3 "$PIXELS" cursor "$TREE/cur.ppm"
}
# The open menu moves its cursor by the mouse's relative motion (the
# device layer's counts, half as much again), not to the pointer's place:
# the mouse is moved by steps until the cursor stands at x, y.
move_to() { # x y
    local at dx dy
    for _ in $(seq 1 12); do
        at=$(cursor)
        [ -n "$at" ] || { sleep 0.2; continue; }
        read -r cx cy <<<"$at"
        dx=$(($1 - cx)); dy=$(($2 - cy))
        [ "${dx#-}" -le 1 ] && [ "${dy#-}" -le 1 ] && return 0
        xdotool mousemove_relative -- $((dx * 2 / 3)) $((dy * 2 / 3))
        # Until the frame shows the move.
        for _ in $(seq 1 40); do [ "$(cursor)" != "$at" ] && break; sleep 0.1; done
    done
    return 1
}
click() { # x y
    move_to "$1" "$2" || fail "the menu cursor did not reach $1, $2 (at $(cursor))"
    xdotool click 1
}
