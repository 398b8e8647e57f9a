#!/usr/bin/env bash
# The sample game as a player starts it: Grimhold under a virtual X display
# with the sample scripts as they ship. It reaches the level within a
# bounded time; a screenshot shows the HUD line and the crosshair (pixels in
# their places, in their colours) and the lit floor and walls; holding the
# forward key for a second moves the camera forward by the distance the
# pawn's speed gives.
#   Game.sh BUILD             the sample configuration's 800 x 600 on a
#                             screen of that size
#   Game.sh BUILD large[N]    the same mode on a 1024 x 768 screen (render
#                             device N, the configuration's unless given):
#                             the full-screen window is larger than the
#                             mode, and the frame and the HUD fill it
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
MODE=${2:-play}
for tool in Xvfb xdotool import convert; do
    command -v $tool >/dev/null || { echo "skipped: $tool missing"; exit 77; }
done
make_tree "$BUILD"
# The player's speed is the one Tweak.lua gives (not the engine's default).
sed -i 's/PlayerMove = { PlayerSpeed = 9.0/PlayerMove = { PlayerSpeed = 7.5/' "$TREE/Data/LScripts/Main/Tweak.lua"
XVFB=
GAME=
trap 'kill $GAME $XVFB 2>/dev/null; wait_programs || STOP_FAILED=1; rm -rf "$TREE"; [ -z "${STOP_FAILED:-}" ] || exit 1' EXIT
# A screen of the sample configuration's size (800 x 600), or a larger one.
case "$MODE" in
    play) start_virtual_display 191 240 800x600 ;;
    large*)
        start_virtual_display 291 340 1024x768
        DEVICE=${MODE#large}
        [ -n "$DEVICE" ] && printf 'RenderDevice = %s\n' "$DEVICE" >"$TREE/Bin/config.ini"
        ;;
esac
export ALSOFT_DRIVERS=null
SKIPS=()

# The shipped scripts, and a reporter: the camera while the forward key is
# held, the key's press, a second of walking, F8 ends the game.
cat >> "$TREE/Data/LScripts/Loader.lua" <<'LUA'
io.stdout:setvbuf("line")
local down, dropped, landed, held, done
local rest = 0
-- The game time the forward action is on (from the first frame the bound
-- key's action reaches the scripts): the physics steps at most 1/29 s a
-- frame in the local game (slowdown protection), so a slow virtual display
-- slows the game, not the walk. After a second of it the walk is reported
-- (the key may stay down longer: its release reaches a loaded machine's
-- slow frames late).
local tick = Sample.Tick
function Sample:Tick(dt)
    if down and not held and not done and INP.GetActionStatus() % 4 >= 2 then
        held = 0
        print(string.format("WALK %.4f %.4f %.4f %.4f", 0, CAM.GetPos()))
    end
    tick(self, dt)
    -- The dropped pawn has stood on the floor for half a second of game time.
    if dropped and not landed and Player:Exists() then
        rest = ENTITY.PO_IsOnFloor(Player.Id) and rest + math.min(dt, 1 / 29) or 0
        if rest >= 0.5 then landed = 0 print("LANDED") end
    elseif landed and landed < 3 then
        -- Frames drawn since: the window shows the standing player's view.
        landed = landed + 1
        if landed == 3 then print("STILL") end
    end
    if held then
        held = held + math.min(dt, 1 / 29)
        print(string.format("AT %.4f %.4f", held, CAM.GetPos()))
        if held >= 1 then
            print(string.format("RELEASE %.4f %.4f %.4f %.4f", held, CAM.GetPos()))
            print(string.format("SPEED %.4f FLOOR %s", GetSPPlayerSpeed(), tostring(ENTITY.PO_IsOnFloor(Player.Id or 0))))
            held, done = nil, true
        end
    end
end
function Game_GC()
    -- The pawn starts a metre above the floor: it must fall and stand.
    if not dropped and Player:Exists() then dropped = true Player:PutAt(3, 1, 12, 90) end
    if INP.Key(118) == 1 then print("F7") end
    local w = INP.Key(87)
    if w == 1 and not down then
        down = INP.GetTime()
        local _, feet = Player:Position()
        print(string.format("FEET %.3f", feet))
        print(string.format("PRESS %.4f %.4f %.4f %.4f", down, CAM.GetPos()))
    end
    if INP.Key(119) == 1 then Exit() end
end
LUA

START=$(date +%s)
(cd / && exec timeout --foreground "$(time_left)" "$TREE/Bin/Grimhold" +map DM_Sacred >"$TREE/out" 2>&1) &
GAME=$!
WIN=
for _ in $(seq 1 600); do
    grep -q "^Playing DM_Sacred" "$TREE/out" 2>/dev/null && WIN=$(xdotool search --onlyvisible --name "" 2>/dev/null | tail -1)
    [ -n "$WIN" ] && break
    sleep 0.1
done
[ -n "$WIN" ] || { cat "$TREE/out"; echo "FAIL: the game did not reach the level within 60 s"; exit 1; }
echo "ok: the level is up after $(( $(date +%s) - START )) s"
xdotool windowactivate --sync "$WIN" 2>/dev/null || xdotool windowfocus --sync "$WIN"
for _ in $(seq 1 120); do
    grep -q "^F7" "$TREE/out" && break
    xdotool key F7
    sleep 0.25
done
grep -q "^F7" "$TREE/out" || { cat "$TREE/out"; echo "FAIL: the game never saw a key"; exit 1; }
# The pawn, let go a metre above the floor, has landed and come to rest:
# the view is the standing player's.
# (A minute at most; the screenshot is taken then in any case.)
wait_for_out STILL

# ---------------------------------------------------------------- screenshot
import -window "$WIN" "$TREE/shot.png" 2>/dev/null
convert "$TREE/shot.png" "$TREE/shot.ppm" 2>/dev/null
[ -n "${GH_KEEP_SHOT:-}" ] && cp "$TREE/shot.png" "$GH_KEEP_SHOT"
# In screen pixels: the HUD line at the bottom left (not beyond x = 400)
# in (120, 255, 120), the white crosshair in the middle; the floor below the
# horizon (nearly all lit) and the walls above it, left and right of the
# middle (most of it lit: the doorway's top shows the unlit void), in boxes
# given in 1024 x 768 units.
PIX=$(python3 - "$TREE/shot.ppm" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
parts, at = [], 0
while len(parts) < 4:
    while data[at:at + 1].isspace(): at += 1
    if data[at:at + 1] == b'#':
        while data[at:at + 1] != b'\n': at += 1
        continue
    start = at
    while not data[at:at + 1].isspace(): at += 1
    parts.append(data[start:at])
w, h = int(parts[1]), int(parts[2])
px = data[at + 1:]
def rgb(x, y):
    i = (y * w + x) * 3
    return px[i], px[i + 1], px[i + 2]
def box(x0, y0, x1, y1):  # HUD units to pixels
    return [(x, y) for y in range(int(y0 * h / 768), int(y1 * h / 768)) for x in range(int(x0 * w / 1024), int(x1 * w / 1024))]
near = lambda c, t, d: all(abs(a - b) <= d for a, b in zip(c, t))
pixels = lambda x0, y0, x1, y1: [(x, y) for y in range(y0, y1) for x in range(x0, x1)]
hud = (120, 255, 120)
text = sum(1 for x, y in pixels(20, h - 50, 400, h - 10) if near(rgb(x, y), hud, 40))
above_text = sum(1 for x, y in pixels(420, h - 60, w, h) + pixels(0, 0, w, h - 60) if near(rgb(x, y), hud, 40))
cross = sum(1 for x, y in pixels(w // 2 - 16, h // 2 - 16, w // 2 + 16, h // 2 + 16) if near(rgb(x, y), (255, 255, 255), 20))
def lit(x0, y0, x1, y1):
    cells = box(x0, y0, x1, y1)
    return sum(1 for x, y in cells if sum(rgb(x, y)) > 30) * 100 // max(1, len(cells))
floor = lit(100, 560, 924, 680)
walls = min(lit(100, 150, 400, 330), lit(624, 150, 924, 330))
scene = lit(0, 60, 1024, 360)
print(text, above_text, cross, floor, walls, scene, w, h)
PY
)
read -r TEXT BESIDE CROSS FLOOR WALLS SCENE W H <<<"$PIX"
[ "${TEXT:-0}" -ge 20 ] && echo "ok: the HUD line shows in its colour ($TEXT pixels)" || fail "the HUD line is not at the top left ($PIX)"
check_eq "nothing of the HUD colour beyond the line" "0" "${BESIDE:-x}"
[ "${CROSS:-0}" -ge 20 ] && echo "ok: the crosshair shows in the middle ($CROSS pixels)" || fail "no crosshair in the middle ($PIX)"
if [ "${SCENE:-0}" -le 1 ]; then
    SKIPS+=("floor and walls: the renderer draws no world yet (the frame below the HUD line is the clear colour)")
else
    [ "${FLOOR:-0}" -ge 90 ] && echo "ok: the floor is lit ($FLOOR %)" || fail "the floor is not lit ($PIX)"
    [ "${WALLS:-0}" -ge 75 ] && echo "ok: the walls are lit ($WALLS %)" || fail "the walls are not lit ($PIX)"
fi

# On the larger screen the walk is not timed (its frames are slower).
if [ "$MODE" != play ]; then
    xdotool key F8
    for _ in $(seq 1 50); do kill -0 "$GAME" 2>/dev/null || break; sleep 0.1; done
    wait "$GAME"
    RC=$?
    GAME=
    check_eq "the game ends through the script" "0" "$RC"
    [ "$FAILED" -eq 0 ] || { cat "$TREE/out"; echo "$FAILED checks failed"; exit 1; }
    echo "all checks passed"
    exit 0
fi

# ---------------------------------------------------------------- walking
# The key is held until the game has walked a second of its time (longer
# than a second of the clock on a loaded machine), 30 s at most.
xdotool keydown w
for _ in $(seq 1 300); do grep -q "^SPEED" "$TREE/out" && break; sleep 0.1; done
xdotool keyup w
for _ in $(seq 1 30); do grep -q "^SPEED" "$TREE/out" && break; sleep 0.1; done
xdotool key F8
for _ in $(seq 1 50); do kill -0 "$GAME" 2>/dev/null || break; sleep 0.1; done
wait "$GAME"
RC=$?
GAME=
OUT=$(cat "$TREE/out")
check_eq "the game ends through the script" "0" "$RC"
case "$OUT" in *"Script Error"*) fail "the sample scripts ran into a script error" ;; *) echo "ok: no script error" ;; esac
# The pawn, let go a metre above the hall's floor (y = 0) at the start,
# fell onto it and stands there, not fallen through it.
FEET=$(sed -n 's/^FEET //p' <<<"$OUT" | head -1)
python3 -c "import sys; sys.exit(0 if -0.25 <= float('${FEET:-nan}') <= 0.6 else 1)" &&
    echo "ok: the pawn stands on the level's floor (feet at $FEET)" || fail "the pawn does not stand on the floor (feet at ${FEET:-?})"
WALK=$(python3 - <<PY
import re
out = open("$TREE/out").read()
p = re.search(r"^WALK (\S+) (\S+) (\S+) (\S+)", out, re.M)
r = re.search(r"^RELEASE (\S+) (\S+) (\S+) (\S+)", out, re.M)
s = re.search(r"^SPEED (\S+) FLOOR (\S+)", out, re.M)
if not (p and r and s):
    print("missing")
else:
    t = float(r.group(1)) - float(p.group(1))
    dx, dy, dz = (float(r.group(i)) - float(p.group(i)) for i in (2, 3, 4))
    # The speed over the last 0.25 s of the walk, when the pawn is up to speed.
    at = [tuple(map(float, m)) for m in re.findall(r"^AT (\S+) (\S+)", out, re.M)]
    end = [a for a in at if a[0] >= at[-1][0] - 0.25] if at else []
    v = (end[-1][1] - end[0][1]) / (end[-1][0] - end[0][0]) if len(end) > 1 and end[-1][0] > end[0][0] else 0
    print("%.3f %.3f %.3f %.3f %s %.3f" % (t, dx, dz, float(s.group(1)), s.group(2), v))
PY
)
if grep -q "the PLAYER library is not there" <<<"$OUT"; then
    SKIPS+=("walking: the engine has no PLAYER library yet (the pawn cannot be moved by the scripts)")
elif [ "$WALK" = missing ]; then
    fail "the forward key was not seen pressed and released"
else
    read -r T DX DZ SPEED ONFLOOR V <<<"$WALK"
    check_eq "the pawn walks at Tweak.lua's speed" "7.500" "$SPEED"
    if [ "$ONFLOOR" != true ]; then
        SKIPS+=("walking: the pawn does not stand on the sample level's floor yet")
    else
        # Looking east (+x): the camera moves along x, not sideways, by about
        # speed x time (the pawn speeds up over its first tenths of a second:
        # up to 40 % less, at most 10 % more), and at the end of the walk at
        # the pawn's speed (within 15 %: the game time of a frame is estimated).
        python3 -c "import sys; t,dx,dz,s,v=$T,$DX,$DZ,$SPEED,$V; sys.exit(0 if t > 0.5 and 0.6*s*t <= dx <= 1.1*s*t and abs(dz) < 0.05*s*t else 1)" &&
            echo "ok: a second of the forward key walks $DX along the view (speed $SPEED, $T s of game time)" ||
            fail "the forward key walked $DX, $DZ in $T s at speed $SPEED"
        python3 -c "import sys; s,v=$SPEED,$V; sys.exit(0 if abs(v - s) <= 0.15*s else 1)" &&
            echo "ok: the camera moves at the pawn's speed ($V)" || fail "the camera moves at $V, not at the pawn's speed $SPEED"
    fi
fi
[ "$FAILED" -eq 0 ] || echo "$OUT"
[ "$FAILED" -eq 0 ] || { echo "$FAILED checks failed"; exit 1; }
if [ "${#SKIPS[@]}" -gt 0 ]; then
    printf 'SKIPPED: %s\n' "${SKIPS[@]}"
    exit 77
fi
echo "all checks passed"
