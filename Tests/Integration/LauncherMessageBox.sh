#!/usr/bin/env bash
# Message boxes of the launcher. Under a virtual display a question of the
# scripts ("_PROMPT") and a script error each show a window: xdotool finds
# them by their captions, the button clicked gives the answer (No for the
# question; the error's Retry ends the launcher). Without a display the same
# run prints each box once to standard error, takes the default answers and
# ends the same way, without waiting.
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
for tool in Xvfb xdotool import convert python3; do
    command -v $tool >/dev/null || { echo "skipped: $tool missing"; exit 77; }
done
make_tree "$BUILD"
XVFB= GAME=
trap 'kill $GAME $XVFB 2>/dev/null; wait_programs || STOP_FAILED=1; [ -n "${KEEP_TREE:-}" ] || rm -rf "$TREE"; [ -z "${STOP_FAILED:-}" ] || exit 1' EXIT

# The loader asks its question, says the answer and then fails.
cat > "$TREE/Data/LScripts/Loader.lua" <<'LUA'
local answer = _PROMPT("Keep the sample's settings?", "Sample Question")
io.stdout:write("PROMPT ANSWER " .. tostring(answer) .. "\n")
io.stdout:flush()
error("the sample's loader broke on purpose")
LUA

# The buttons of a box, left to right, as "x y" centres in the window: the
# runs of columns that hold the buttons' face colour in the lower half.
buttons() { # ppm
    python3 - "$1" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
parts = data.split(maxsplit=4)
w, h = int(parts[1]), int(parts[2])
px = parts[4]
face = (105, 102, 99)
cols = {}
for y in range(h // 2, h):
    for x in range(w):
        i = 3 * (y * w + x)
        if all(abs(px[i + k] - face[k]) <= 3 for k in range(3)):
            cols.setdefault(x, []).append(y)
runs, start, last = [], None, None
for x in sorted(cols):
    if start is None or x != last + 1:
        if start is not None:
            runs.append((start, last))
        start = x
    last = x
if start is not None:
    runs.append((start, last))
for a, b in runs:
    if b - a < 8:
        continue
    ys = sorted(y for x in range(a, b + 1) for y in cols[x])
    print((a + b) // 2, ys[len(ys) // 2])
PY
}
# Waits for the box with this caption (as long as the launcher runs and the
# test has time); prints its window id. The box's name is read window by
# window: xdotool's search by name does not match the names the boxes set.
find_box() { # caption
    local end=$((SECONDS + $(time_left))) w
    while [ "$SECONDS" -lt "$end" ] && kill -0 "$GAME" 2>/dev/null; do
        for w in $(xdotool search --onlyvisible --classname "" 2>/dev/null); do
            [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "$1" ] && { echo "$w"; return 0; }
        done
        sleep 0.1
    done
    return 1
}
# Clicks the n-th button (1 = leftmost) of the box.
click_button() { # window n
    local shot="$TREE/box.png" at
    import -window "$1" "$shot" 2>/dev/null && convert "$shot" "$TREE/box.ppm" 2>/dev/null || return 1
    at=$(buttons "$TREE/box.ppm" | sed -n "$2p")
    [ -n "$at" ] || return 1
    xdotool mousemove --window "$1" $at click 1
}

# ---------------------------------------------------------------- on a display
start_virtual_display 1301 1340
launcher_run
WIN=$(find_box "Sample Question")
if [ -n "$WIN" ]; then
    echo "ok: the question shows as a window"
    click_button "$WIN" 2 || fail "the question's buttons were not found"
    check_eq "the question has two buttons" 2 "$(buttons "$TREE/box.ppm" | wc -l)"
    wait_for_out "PROMPT ANSWER" 30 || fail "the question's answer did not come"
    check_contains "No answers false" "$(cat "$TREE/out")" "PROMPT ANSWER false"
else
    fail "no window for the question"; tail -5 "$TREE/out"
fi
WIN=$(find_box "Script Error")
if [ -n "$WIN" ]; then
    echo "ok: the script error shows as a window"
    kill -0 "$GAME" 2>/dev/null && echo "ok: the launcher waits on the box" || fail "the launcher did not wait"
    grep -q "broke on purpose" "$TREE/Bin/script_error.log" 2>/dev/null && echo "ok: the error is in script_error.log" ||
        fail "script_error.log lacks the error"
    import -window "$WIN" "$TREE/box.png" 2>/dev/null && convert "$TREE/box.png" "$TREE/box.ppm" 2>/dev/null
    check_eq "the error box has Abort, Retry and Ignore" 3 "$(buttons "$TREE/box.ppm" | wc -l)"
    click_button "$WIN" 2 || fail "the error box's buttons were not found"
    launcher_end
    check_eq "a button ends the launcher with the script failure's code" 1 "$RC"
    check_eq "the error is reported once" 1 "$(grep -c "broke on purpose" <<<"$OUT")"
else
    fail "no window for the script error"; tail -5 "$TREE/out"
fi
kill "$GAME" 2>/dev/null
kill "$XVFB" 2>/dev/null
wait_programs || FAILED=$((FAILED + 1))
XVFB= GAME=

# ---------------------------------------------------------------- no display
unset DISPLAY
export SDL_VIDEODRIVER=offscreen
rm -f "$TREE/Bin/script_error.log"
launcher_run
launcher_end
check_contains "the question goes to standard error" "$OUT" "Sample Question: Keep the sample's settings?"
check_contains "and takes its default answer, Yes" "$OUT" "PROMPT ANSWER true"
check_eq "the error is printed once" 1 "$(grep -c "^Script Error: .*broke on purpose" <<<"$OUT")"
check_eq "the launcher ends after the error" 1 "$RC"
grep -q "broke on purpose" "$TREE/Bin/script_error.log" 2>/dev/null && echo "ok: the error is in script_error.log" ||
    fail "script_error.log lacks the error"
[ "$FAILED" -eq 0 ]
