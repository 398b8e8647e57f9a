#!/usr/bin/env bash
# The sample level as a new user first sees it: Grimhold with the shipped
# scripts and configuration (an 800 x 600 mode) on the given render device
# and a 1024 x 768 screen. Once the player has stood in the level for a
# while, a screenshot of the window shows that the window covers the screen
# and the frame fills it (nothing left black beyond a 640 x 480 corner),
# that under 2 % of the frame is clipped to pure white or pure black, that
# the floor in front of the player shows its texture (neighbouring pixels
# differ as the flagstones and their joints do, where an untextured
# floor's smooth shading hardly changes from pixel to pixel), and that the
# sky shows above the yard's walls through the hall's doorway (sky-blue
# pixels in the upper part of the frame, where without a sky the clear and
# fog colours show).
#   SampleLook.sh BUILD DEVICE
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
DEVICE=$2
launcher_device_screen "$BUILD" "$DEVICE" $((500 + 25 * DEVICE)) $((524 + 25 * DEVICE)) 1024x768
export ALSOFT_DRIVERS=null

# The shipped scripts, and a mark once the player has stood in the level
# for 40 frames (the lamps placed, the view settled).
cat >> "$TREE/Data/LScripts/Loader.lua" <<'LUA'
io.stdout:setvbuf("line")
local standing = 0
local gc = Game_GC
function Game_GC()
    if gc then gc() end
    if Player:Exists() then standing = standing + 1 end
    if standing == 40 then print("STANDING") end
end
LUA

launcher_run +map DM_Sacred
wait_for_out STANDING || { cat "$TREE/out"; echo "FAIL: the player did not come to stand in the level"; exit 1; }
launcher_focused || { cat "$TREE/out"; echo "FAIL: no window"; exit 1; }
GEOMETRY=$(xdotool getwindowgeometry "$WIN" 2>/dev/null | sed -n 's/.*Geometry: //p')
import -window "$WIN" "$TREE/shot.png" 2>/dev/null
[ -n "${GH_KEEP_SHOT:-}" ] && cp "$TREE/shot.png" "$GH_KEEP_SHOT"
SIZE=$(identify -format "%wx%h" "$TREE/shot.png" 2>/dev/null)
convert "$TREE/shot.png" -depth 8 "rgb:$TREE/shot.rgb" 2>/dev/null

check_eq "the window covers the screen" "1024x768" "$GEOMETRY"
check_eq "the screenshot is the screen's size" "1024x768" "$SIZE"
# In screen pixels: the share of black beyond the top-left 640 x 480, the
# share of the frame clipped to white or black, and over the floor ahead
# (below the horizon, right of the HUD line) the mean difference between
# pixels two apart, in grey levels.
read -r BEYOND CLIPPED FLOOR SKY <<<"$(python3 - "$TREE/shot.rgb" 1024 768 <<'PY'
import sys
px = open(sys.argv[1], 'rb').read()
w, h = int(sys.argv[2]), int(sys.argv[3])
if len(px) != w * h * 3:
    print("x x x x")
    sys.exit()
def rgb(x, y):
    i = (y * w + x) * 3
    return px[i], px[i + 1], px[i + 2]
# Each channel byte as 1 where it is clipped, else 0; a pixel is clipped
# where its three are (the bytes of the three channels' numbers ANDed).
low = bytes(1 if v <= 2 else 0 for v in range(256))
high = bytes(1 if v >= 253 else 0 for v in range(256))
def count(data, table):
    r, g, b = (int.from_bytes(data[c::3].translate(table), 'big') for c in range(3))
    return bin(r & g & b).count('1')
def row(y, x0=0):
    return px[(y * w + x0) * 3:(y + 1) * w * 3]
beyond = sum(count(row(y, 640 if y < 480 else 0), low) for y in range(h))
beyondCount = w * h - 640 * 480
clipped = sum(count(row(y), low) + count(row(y), high) for y in range(h))
grey = lambda x, y: sum(rgb(x, y)) / 3.0
cells = [(x, y) for y in range(int(h * 0.70), int(h * 0.92), 2) for x in range(int(w * 0.55), int(w * 0.95), 2)]
step = sum(abs(grey(x, y) - grey(x + 2, y)) + abs(grey(x, y) - grey(x, y + 2)) for x, y in cells) / (2.0 * len(cells))
# Sky blue above the wall line (the upper 45 % of the frame): blue well
# over red, green over red; the walls, roof and floor are red-brown or grey.
sky = 0
for y in range(int(h * 0.45)):
    for i in range(y * w * 3, (y + 1) * w * 3, 3):
        r, g, b = px[i], px[i + 1], px[i + 2]
        if b >= 150 and b - r >= 40 and g > r:
            sky += 1
print("%.2f %.2f %.2f %d" % (100.0 * beyond / beyondCount, 100.0 * clipped / (w * h), step, sky))
PY
)"
python3 -c "import sys; sys.exit(0 if float('$BEYOND') < 2 else 1)" 2>/dev/null &&
    echo "ok: the frame fills the window ($BEYOND % black beyond 640 x 480)" ||
    fail "the frame does not fill the window: $BEYOND % black beyond its top-left 640 x 480"
python3 -c "import sys; sys.exit(0 if float('$CLIPPED') < 2 else 1)" 2>/dev/null &&
    echo "ok: $CLIPPED % of the frame is clipped to white or black" ||
    fail "$CLIPPED % of the frame is clipped to white or black (2 % at most)"
python3 -c "import sys; sys.exit(0 if float('$FLOOR') >= 3 else 1)" 2>/dev/null &&
    echo "ok: the floor shows its texture (pixels two apart differ by $FLOOR grey levels)" ||
    fail "the floor shows no texture (pixels two apart differ by $FLOOR grey levels, 3 at least)"
# The doorway shows about 6000 sky pixels.
[ "${SKY:-0}" -ge 3000 ] 2>/dev/null && echo "ok: the sky shows above the walls ($SKY sky-blue pixels)" ||
    fail "the sky does not show above the walls (${SKY:-?} sky-blue pixels, 3000 at least)"

OUT=$(cat "$TREE/out")
case "$OUT" in *"Script Error"*) fail "the sample scripts ran into a script error" ;; *) echo "ok: no script error" ;; esac
[ "$FAILED" -eq 0 ] || { echo "$OUT"; echo "$FAILED checks failed"; exit 1; }
echo "all checks passed"
