#!/usr/bin/env bash
# A change of level as a player makes it, on the given render device:
# Grimhold on DM_Sacred under a virtual display; once the player stands in
# the hall a screenshot, then the sample game plays DM_Cloister (the
# release names the next map, so the hall's targets, models and textures
# go), a screenshot there, then DM_Sacred again and, after a release that
# names the same map (targets and models kept, textures given back and
# taken again), DM_Sacred once more, each with its screenshot. The hall
# comes back as it was both times (below the eye's height, where the
# drifting sky does not show), textured and lit, not black; the cloister
# looks like another place.
#   SampleLevelChange.sh BUILD DEVICE
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
DEVICE=$2
for tool in Xvfb xdotool import convert; do
    command -v $tool >/dev/null || { echo "skipped: $tool missing"; exit 77; }
done
make_tree "$BUILD"
XVFB=
GAME=
trap 'kill $GAME $XVFB 2>/dev/null; wait_programs || STOP_FAILED=1; rm -rf "$TREE"; [ -z "${STOP_FAILED:-}" ] || exit 1' EXIT
start_virtual_display $((1400 + 25 * DEVICE)) $((1424 + 25 * DEVICE)) 1024x768
printf 'RenderDevice = %s\n' "$DEVICE" >"$TREE/Bin/config.ini"
export ALSOFT_DRIVERS=null

# The script plays the levels in turn: each time the player has stood 40
# frames it says which level is up and waits for the test's screenshot
# (a file named after the level's turn), then plays the next one.
cat >> "$TREE/Data/LScripts/Loader.lua" <<LUA
io.stdout:setvbuf("line")
local order = { "DM_Sacred", "DM_Cloister", "DM_Sacred", "DM_Sacred" }
local turn, standing = 1, 0
local gc = Game_GC
function Game_GC()
    if gc then gc() end
    if turn > #order then return end
    if Player:Exists() then standing = standing + 1 end
    if standing == 40 then
        if Blinker.Id then LIGHT.SetupBlinkParams(Blinker.Id, 1, 1, 0, true, false, 1, 0) end
        print(string.format("LEVEL %d %s", turn, tostring(Game.Level)))
    end
    if standing > 40 then
        local f = io.open("$TREE/shot" .. turn, "r")
        if f then
            f:close()
            turn = turn + 1
            standing = 0
            if order[turn] then Sample:PlayMap(order[turn]) else print("DONE") end
        end
    end
end
LUA

(cd / && exec timeout --foreground "$(time_left)" "$TREE/Bin/Grimhold" +map DM_Sacred >"$TREE/out" 2>&1) &
GAME=$!
WIN=
for turn in 1 2 3 4; do
    wait_for_out "LEVEL $turn " || { tail -40 "$TREE/out"; echo "FAIL: the player did not come to stand in level $turn"; exit 1; }
    # The window, once the launcher reports it shown with the keyboard and
    # a frame run (it may be mapped some time after its first lines).
    [ -n "$WIN" ] || launcher_focused "$GAME" || { tail -40 "$TREE/out"; echo "FAIL: no window"; exit 1; }
    import -window "$WIN" "$TREE/$turn.png" 2>/dev/null
    convert "$TREE/$turn.png" -depth 8 "rgb:$TREE/$turn.rgb" 2>/dev/null
    [ -n "${GH_KEEP_SHOT:-}" ] && cp "$TREE/$turn.png" "$GH_KEEP_SHOT.$turn.png"
    touch "$TREE/shot$turn"
done
wait_for_out DONE || { tail -40 "$TREE/out"; echo "FAIL: the script did not see the last screenshot"; exit 1; }
grep -q "LEVEL 2 DM_Cloister" "$TREE/out" && echo "ok: the second level is DM_Cloister" ||
    fail "the second level is not DM_Cloister ($(grep '^LEVEL 2' "$TREE/out"))"
grep -q "LEVEL 4 DM_Sacred" "$TREE/out" && echo "ok: the last level is DM_Sacred" ||
    fail "the last level is not DM_Sacred ($(grep '^LEVEL 4' "$TREE/out"))"

# Below the eye's height (the lower 55 % of the frame): the mean grey of
# each shot, and the share of pixels of shots 3 and 4 that differ from
# shot 1 by more than 24 grey levels, and of shot 2.
read -r MEAN1 MEAN2 MEAN3 MEAN4 OFF2 OFF3 OFF4 <<<"$(python3 - "$TREE" 1024 768 <<'PY'
import sys
tree, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
shots = [open(f"{tree}/{n}.rgb", 'rb').read() for n in (1, 2, 3, 4)]
if any(len(s) != w * h * 3 for s in shots):
    print("x x x x x x x")
    sys.exit()
start = int(h * 0.45) * w * 3
def grey(s):
    return [s[i] + s[i + 1] + s[i + 2] for i in range(start, len(s), 3)]
g = [grey(s) for s in shots]
n = len(g[0])
means = [sum(x) / (3 * n) for x in g]
def off(k):
    return sum(1 for a, b in zip(g[0], g[k]) if abs(a - b) > 72) / n
print(" ".join(f"{m:.1f}" for m in means), f"{off(1):.3f}", f"{off(2):.3f}", f"{off(3):.3f}")
PY
)"
echo "mean grey below the eye: $MEAN1 (hall) $MEAN2 (cloister) $MEAN3 (hall again) $MEAN4 (hall, same map)"
echo "share of pixels changed from the first hall: $OFF2 $OFF3 $OFF4"
awk -v m="$MEAN1" 'BEGIN { exit !(m > 20) }' 2>/dev/null && echo "ok: the hall is drawn" ||
    fail "the hall is black (mean grey ${MEAN1:-?})"
awk -v o="$OFF2" 'BEGIN { exit !(o > 0.2) }' 2>/dev/null && echo "ok: the cloister looks like another place" ||
    fail "the cloister looks like the hall (${OFF2:-?} of the pixels changed, more than 0.2 wanted)"
for k in 3 4; do
    eval "o=\${OFF$k:-x} m=\${MEAN$k:-x}"
    awk -v o="$o" -v m="$m" -v m1="$MEAN1" 'BEGIN { exit !(o < 0.03 && m - m1 < 4 && m1 - m < 4) }' 2>/dev/null &&
        echo "ok: the hall came back as it was (shot $k: $o of the pixels changed, mean $m)" ||
        fail "the hall did not come back as it was (shot $k: ${o} of the pixels changed, mean ${m}; the first ${MEAN1:-?})"
done
OUT=$(cat "$TREE/out")
case "$OUT" in *"Script Error"*) fail "the sample scripts ran into a script error" ;; *) echo "ok: no script error" ;; esac
[ "$FAILED" -eq 0 ] || { echo "$OUT" | tail -40; echo "$FAILED checks failed"; exit 1; }
echo "all checks passed"
