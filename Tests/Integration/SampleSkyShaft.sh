#!/usr/bin/env bash
# The sample level's moving sky and the hall's spot lamp on the given render
# device, seen as a player sees them: Grimhold on DM_Sacred under a virtual
# display. Once the player stands in the level (the blinking lamp held
# still, so that only what is checked changes), a first screenshot; the
# script then counts two seconds on its own clock and hides the entity that
# draws the lamp's shaft (its projector volume; the lamp that lights stays)
# before it says so, and a second screenshot is taken; then it hides the
# lamp that lights, and a third is taken. Between the first two the sky
# seen through the doorway has moved (its clouds drift), and the air of the
# hall above the eye's height, where the beam shone, is darker: the shaft
# was there. Between the last two the floor under the lamp is darker: the
# lamp still lit it once its shaft was gone.
#   SampleSkyShaft.sh BUILD DEVICE
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
DEVICE=$2
launcher_device_screen "$BUILD" "$DEVICE" $((1100 + 25 * DEVICE)) $((1124 + 25 * DEVICE)) 1024x768
export ALSOFT_DRIVERS=null

cat >> "$TREE/Data/LScripts/Loader.lua" <<LUA
io.stdout:setvbuf("line")
$(launcher_lua_mark)
local standing, since, hid = 0, nil, nil
local gc = Game_GC
function Game_GC()
    if gc then gc() end
    if Player:Exists() then standing = standing + 1 end
    if standing == 40 then
        if Blinker.Id then LIGHT.SetupBlinkParams(Blinker.Id, 1, 1, 0, true, false, 1, 0) end
        print(string.format("STANDING lamp %s shaft %s", tostring(Lights.SpotId), tostring(Lights.ShaftId)))
    end
    if standing > 40 and not since and mark("first_shot") then
        since = INP.GetTime()
        print(string.format("CLOCK %.3f", since))
    end
    if since and since >= 0 then
        local now = INP.GetTime()
        if now - since >= 2.0 then
            -- Only what draws the shaft.
            if Lights.ShaftId then ENTITY.EnableDraw(Lights.ShaftId, false) end
            since, hid = -1, 0
            print(string.format("DRIFTED %.3f", now))
        end
    end
    if hid then
        hid = hid + 1
        -- Ten frames after each change, so that a frame with it is up.
        if hid == 10 then print("SHAFT HIDDEN") end
        if hid > 10 and hid < 1000 and mark("second_shot") then
            if Lights.SpotId then ENTITY.EnableDraw(Lights.SpotId, false) end
            hid = 1000
        end
        if hid == 1010 then print("LAMP HIDDEN") end
    end
end
LUA

launcher_run +map DM_Sacred
wait_for_out STANDING 90 || { cat "$TREE/out"; echo "FAIL: the player did not come to stand in the level"; exit 1; }
launcher_focused || { cat "$TREE/out"; echo "FAIL: no window"; exit 1; }
import -window "$WIN" "$TREE/one.png" 2>/dev/null
touch "$TREE/first_shot"
wait_for_out CLOCK 60 || { cat "$TREE/out"; echo "FAIL: the script did not see the first screenshot"; exit 1; }
wait_for_out "SHAFT HIDDEN" 60 || { cat "$TREE/out"; echo "FAIL: two seconds did not pass on the script's clock"; exit 1; }
import -window "$WIN" "$TREE/two.png" 2>/dev/null
touch "$TREE/second_shot"
wait_for_out "LAMP HIDDEN" 60 || { cat "$TREE/out"; echo "FAIL: the script did not see the second screenshot"; exit 1; }
import -window "$WIN" "$TREE/three.png" 2>/dev/null
if [ -n "${GH_KEEP_SHOT:-}" ]; then
    for n in one two three; do cp "$TREE/$n.png" "$GH_KEEP_SHOT.$n.png"; done
fi
for n in one two three; do convert "$TREE/$n.png" -depth 8 "rgb:$TREE/$n.rgb" 2>/dev/null; done

# In the upper 45 % of the frame (above the eye's height): sky-blue pixels
# of the first two shots that changed by more than 6 levels in a channel
# (the sky moved), and other pixels that were brighter before the shaft was
# hidden by more than 6 grey levels (the shaft). In the lower third of the
# frame's left half (the floor under the lamp): pixels brighter before the
# lamp was hidden by more than 6 grey levels (the lamp still lit them).
read -r SKY MOVED SHAFT LIT <<<"$(python3 - "$TREE/one.rgb" "$TREE/two.rgb" "$TREE/three.rgb" 1024 768 <<'PY'
import sys
shots = [open(f, 'rb').read() for f in sys.argv[1:4]]
w, h = int(sys.argv[4]), int(sys.argv[5])
if any(len(s) != w * h * 3 for s in shots):
    print("x x x x")
    sys.exit()
a, b, c = shots
def blue(p, i):
    r, g, bl = p[i], p[i + 1], p[i + 2]
    return bl >= 150 and bl - r >= 40 and g > r
def grey(p, i):
    return p[i] + p[i + 1] + p[i + 2]
sky = moved = shaft = lit = 0
for i in range(0, int(h * 0.45) * w * 3, 3):
    if blue(a, i) and blue(b, i):
        sky += 1
        if max(abs(a[i + k] - b[i + k]) for k in range(3)) > 6:
            moved += 1
    elif not blue(a, i) and not blue(b, i):
        if grey(a, i) - grey(b, i) > 18:
            shaft += 1
for y in range(int(h * 0.67), h):
    for x in range(w // 2):
        i = (y * w + x) * 3
        if grey(b, i) - grey(c, i) > 18:
            lit += 1
print(sky, moved, shaft, lit)
PY
)"
[ "${SKY:-0}" -ge 3000 ] 2>/dev/null && echo "ok: the sky shows through the doorway ($SKY sky-blue pixels)" ||
    fail "the sky does not show through the doorway (${SKY:-?} sky-blue pixels, 3000 at least)"
[ "${MOVED:-0}" -ge 300 ] 2>/dev/null && echo "ok: the sky moved in two seconds ($MOVED of its pixels changed)" ||
    fail "the sky did not move in two seconds (${MOVED:-?} of its pixels changed, 300 at least)"
[ "${SHAFT:-0}" -ge 20000 ] 2>/dev/null && echo "ok: the spot lamp's shaft showed in the air ($SHAFT pixels darker without it)" ||
    fail "no shaft of light under the spot lamp (${SHAFT:-?} pixels darker without it, 20000 at least)"
[ "${LIT:-0}" -ge 20000 ] 2>/dev/null && echo "ok: the lamp lit the floor with its shaft hidden ($LIT pixels darker without the lamp)" ||
    fail "the lamp did not light the floor once its shaft was hidden (${LIT:-?} pixels darker without it, 20000 at least)"
OUT=$(cat "$TREE/out")
case "$OUT" in *"Script Error"*) fail "the sample scripts ran into a script error" ;; *) echo "ok: no script error" ;; esac
[ "$FAILED" -eq 0 ] || { echo "$OUT" | tail -40; echo "$FAILED checks failed"; exit 1; }
echo "all checks passed"
