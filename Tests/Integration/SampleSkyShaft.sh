#!/usr/bin/env bash
# The sample level's moving sky and the hall's spot lamp on the given render
# device, seen as a player sees them: Grimhold on DM_Sacred under a virtual
# display. Once the player stands in the level (the blinking lamp held
# still, so that only what is checked changes), a first screenshot; the
# script then counts two seconds on its own clock and hides the spot lamp
# (its light volume with it) before it says so, and a second screenshot is
# taken. Between the two the sky seen through the doorway has moved (its
# clouds drift), and the air of the hall above the eye's height, where the
# lamp's beam shone, is darker: the shaft of the projector volume was there.
#   SampleSkyShaft.sh BUILD DEVICE
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
DEVICE=$2
launcher_device_screen "$BUILD" "$DEVICE" $((1100 + 25 * DEVICE)) $((1124 + 25 * DEVICE)) 1024x768
export ALSOFT_DRIVERS=null

cat >> "$TREE/Data/LScripts/Loader.lua" <<LUA
io.stdout:setvbuf("line")
local standing, since = 0, nil
local mark = "$TREE/first_shot"
local gc = Game_GC
function Game_GC()
    if gc then gc() end
    if Player:Exists() then standing = standing + 1 end
    if standing == 40 then
        if Blinker.Id then LIGHT.SetupBlinkParams(Blinker.Id, 1, 1, 0, true, false, 1, 0) end
        print("STANDING")
    end
    if standing > 40 and not since then
        local f = io.open(mark, "r")
        if f then
            f:close()
            since = INP.GetTime()
            print(string.format("CLOCK %.3f", since))
        end
    end
    if since and since >= 0 then
        local now = INP.GetTime()
        if now - since >= 2.0 then
            if Lights.SpotId then ENTITY.EnableDraw(Lights.SpotId, false) end
            since = -1
            standing = -1000
            print(string.format("DRIFTED %.3f", now))
        end
    elseif since and standing == -990 then
        print("HIDDEN")
    end
end
LUA

launcher_run +map DM_Sacred
wait_for_out STANDING 90 || { cat "$TREE/out"; echo "FAIL: the player did not come to stand in the level"; exit 1; }
launcher_focused || { cat "$TREE/out"; echo "FAIL: no window"; exit 1; }
import -window "$WIN" "$TREE/one.png" 2>/dev/null
touch "$TREE/first_shot"
wait_for_out CLOCK 60 || { cat "$TREE/out"; echo "FAIL: the script did not see the first screenshot"; exit 1; }
# Ten frames after the lamp was hidden, so that a frame without it is up.
wait_for_out HIDDEN 60 || { cat "$TREE/out"; echo "FAIL: two seconds did not pass on the script's clock"; exit 1; }
import -window "$WIN" "$TREE/two.png" 2>/dev/null
[ -n "${GH_KEEP_SHOT:-}" ] && cp "$TREE/one.png" "$GH_KEEP_SHOT.1.png" && cp "$TREE/two.png" "$GH_KEEP_SHOT.2.png"
convert "$TREE/one.png" -depth 8 "rgb:$TREE/one.rgb" 2>/dev/null
convert "$TREE/two.png" -depth 8 "rgb:$TREE/two.rgb" 2>/dev/null

# In the upper 45 % of the frame (above the eye's height): sky-blue pixels
# of both shots that changed by more than 6 levels in a channel (the sky
# moved), and other pixels that were brighter before the lamp was hidden
# by more than 6 grey levels (the shaft).
read -r SKY MOVED SHAFT <<<"$(python3 - "$TREE/one.rgb" "$TREE/two.rgb" 1024 768 <<'PY'
import sys
a = open(sys.argv[1], 'rb').read()
b = open(sys.argv[2], 'rb').read()
w, h = int(sys.argv[3]), int(sys.argv[4])
if len(a) != w * h * 3 or len(b) != w * h * 3:
    print("x x x")
    sys.exit()
def blue(p, i):
    r, g, bl = p[i], p[i + 1], p[i + 2]
    return bl >= 150 and bl - r >= 40 and g > r
sky = moved = shaft = 0
for i in range(0, int(h * 0.45) * w * 3, 3):
    if blue(a, i) and blue(b, i):
        sky += 1
        if max(abs(a[i + c] - b[i + c]) for c in range(3)) > 6:
            moved += 1
    elif not blue(a, i) and not blue(b, i):
        if (a[i] + a[i + 1] + a[i + 2]) - (b[i] + b[i + 1] + b[i + 2]) > 18:
            shaft += 1
print(sky, moved, shaft)
PY
)"
[ "${SKY:-0}" -ge 3000 ] 2>/dev/null && echo "ok: the sky shows through the doorway ($SKY sky-blue pixels)" ||
    fail "the sky does not show through the doorway (${SKY:-?} sky-blue pixels, 3000 at least)"
[ "${MOVED:-0}" -ge 300 ] 2>/dev/null && echo "ok: the sky moved in two seconds ($MOVED of its pixels changed)" ||
    fail "the sky did not move in two seconds (${MOVED:-?} of its pixels changed, 300 at least)"
[ "${SHAFT:-0}" -ge 300 ] 2>/dev/null && echo "ok: the spot lamp's shaft showed in the air ($SHAFT pixels darker without it)" ||
    fail "no shaft of light under the spot lamp (${SHAFT:-?} pixels darker without it, 300 at least)"
OUT=$(cat "$TREE/out")
case "$OUT" in *"Script Error"*) fail "the sample scripts ran into a script error" ;; *) echo "ok: no script error" ;; esac
[ "$FAILED" -eq 0 ] || { echo "$OUT" | tail -40; echo "$FAILED checks failed"; exit 1; }
echo "all checks passed"
