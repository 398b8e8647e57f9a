#!/usr/bin/env bash
# Demos through the launcher on the sample level: a scripted run is recorded
# with the console's "record" (walking, a dropped doll, a sound, the
# blinking light), then a second launcher plays it with "+playrecording":
# per step the camera and the doll are where the recording had them, and
# the menu scene comes back at the end; a third plays it with "timedemo"
# and prints its rate. A name that would leave the recordings folder is
# refused.
#   Demo.sh BUILD
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
make_tree "$BUILD"
trap '[ -n "${KEEP:-}" ] || rm -rf "$TREE"' EXIT
export XDG_RUNTIME_DIR="$TREE/run"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ALSOFT_DRIVERS=null
cp "$TREE/Data/LScripts/Loader.lua" "$TREE/Loader.lua.orig"

# ---------------------------------------------------------------- record
cat >> "$TREE/Data/LScripts/Loader.lua" <<'LUA'
io.stdout:setvbuf("line")
function Game:StartSound() end
-- The newest doll once the view has drawn it (only what the view drew goes
-- into a step).
-- Steps recorded so far: a slow build records for longer rather than fewer steps.
recorded = 0
local function DollAt()
    local id = Doll.Dropped[table.getn(Doll.Dropped)]
    if id and ENTITY.Exist(id) and ENTITY.IsVisible(id) then return id, ENTITY.GetPosition(id) end
    return 0, 0, 0, 0
end
local recordPlayers = Game.RecordPlayers
function Game:RecordPlayers()
    recordPlayers(self)
    local x, y, z = CAM.GetPos()
    local id, dx, dy, dz = DollAt()
    print(string.format("REC %.5f %.5f %.5f %d %.5f %.5f %.5f", x, y, z, id, dx, dy, dz))
    recorded = recorded + 1
end
local t0, dropped, sounded
local move = Player.Move
function Player:Move()
    if t0 then
        local t = INP.GetTime() - t0
        if t > 0.3 and t < 1.5 then INP.SetAction(2) end
    end
    move(self)
end
function Game_GC()
    if not Player:Exists() or KMENU.Active() then return end
    local now = INP.GetTime()
    if not t0 then
        t0 = now
        Hud_OnConsoleCommand("record ../outside")
        Hud_OnConsoleCommand("record itdemo")
    end
    if not dropped and now - t0 > 0.5 then dropped = true Hud_OnConsoleCommand("dropdoll") end
    if not sounded and now - t0 > 1.0 then sounded = true Sounds:Play("jump") end
    if now - t0 > 2.5 and recorded >= 20 then
        Hud_OnConsoleCommand("stop")
        Exit()
    end
end
LUA
(cd / && timeout --foreground "$(time_left)" "$TREE/Bin/Grimhold" +map DM_Sacred) >"$TREE/out" 2>&1
RC=$?
check_eq "the recording launcher ends through Exit" "0" "$RC"
REC=$(grep "^REC " "$TREE/out")
check_contains "a name leaving the folder is refused" "$(cat "$TREE/out")" "1 to 32 letters, digits, _ or -. Not recording."
[ ! -e "$TREE/outside.iwd" ] && echo "ok: nothing was written outside the recordings folder" || fail "a file outside the folder"
[ -s "$TREE/Recordings/itdemo.iwd" ] && echo "ok: the recording is written" || fail "no recording file"
STEPS=$(grep -c "^REC " <<<"$REC")
[ "$STEPS" -ge 20 ] && echo "ok: $STEPS steps recorded" || fail "only $STEPS steps recorded"
DOLL=$(awk '$5 != 0 { print $5 }' <<<"$REC" | tail -1)
[ -n "$DOLL" ] && echo "ok: the doll is in the recording ($DOLL)" || fail "the doll never appears in the recording"

# ---------------------------------------------------------------- play back
cp "$TREE/Loader.lua.orig" "$TREE/Data/LScripts/Loader.lua"
cat >> "$TREE/Data/LScripts/Loader.lua" <<LUA
local doll = ${DOLL:-0}
LUA
cat >> "$TREE/Data/LScripts/Loader.lua" <<'LUA'
io.stdout:setvbuf("line")
local back = false
local newLevel = Game.NewLevel
function Game:NewLevel(...)
    newLevel(self, ...)
    back = true
end
local last
function Game_GC()
    if CONSOLE.DemoIsPlaying() then
        local x, y, z = CAM.GetPos()
        local dx, dy, dz = 0, 0, 0
        if doll ~= 0 and ENTITY.Exist(doll) then dx, dy, dz = ENTITY.GetPosition(doll) end
        local line = string.format("PLAY %.5f %.5f %.5f %.5f %.5f %.5f", x, y, z, dx, dy, dz)
        if line ~= last then print(line) last = line end
    elseif back then
        Exit()
    end
end
LUA
(cd / && timeout --foreground "$(time_left)" "$TREE/Bin/Grimhold" +playrecording itdemo) >"$TREE/play.out" 2>&1
RC=$?
check_eq "the playing launcher ends through Exit" "0" "$RC"
POUT=$(cat "$TREE/play.out")
check_contains "the menu scene comes back" "$POUT" "DEMO menu scene"

grep "^REC " "$TREE/out" >"$TREE/rec.txt"
grep "^PLAY " "$TREE/play.out" >"$TREE/play.txt"
python3 - "$TREE/rec.txt" "$TREE/play.txt" <<'PY' && echo "ok: every step's camera and doll are where the recording had them" || fail "playback differs from the recording"
import sys
rec = [list(map(float, l.split()[1:])) for l in open(sys.argv[1])]
play = [list(map(float, l.split()[1:])) for l in open(sys.argv[2])]
# The recorded states in order, those with the doll compared with it too.
def near(a, b): return all(abs(x - y) <= 1e-4 for x, y in zip(a, b))
at = 0
for r in rec:
    cam = r[0:3]
    doll = r[4:7] if r[3] != 0 else None
    while at < len(play) and not (near(play[at][0:3], cam) and (doll is None or near(play[at][3:6], doll))):
        at += 1
    if at == len(play):
        print("not played:", r)
        sys.exit(1)
print(len(rec), "steps found in order among", len(play), "played states")
PY

# ---------------------------------------------------------------- time demo
cp "$TREE/Loader.lua.orig" "$TREE/Data/LScripts/Loader.lua"
cat >> "$TREE/Data/LScripts/Loader.lua" <<'LUA'
io.stdout:setvbuf("line")
local started, back = false, false
local newLevel = Game.NewLevel
function Game:NewLevel(...)
    newLevel(self, ...)
    back = true
end
function Game_GC()
    if not started and Player:Exists() and not KMENU.Active() then
        started = true
        Hud_OnConsoleCommand("timedemo itdemo")
        print("PLAYING " .. tostring(CONSOLE.DemoIsPlaying()))
    elseif back then
        print("LASTFPS " .. tostring(CONSOLE.DemoGetLastFPS()))
        Exit()
    end
end
LUA
(cd / && timeout --foreground "$(time_left)" "$TREE/Bin/Grimhold" +map DM_Sacred) >"$TREE/time.out" 2>&1
RC=$?
check_eq "the time-demo launcher ends through Exit" "0" "$RC"
TOUT=$(cat "$TREE/time.out")
check_contains "the time demo starts" "$TOUT" "PLAYING true"
check_contains "the time demo prints its rate" "$TOUT" "TimeDemo FPS: "
FPS=$(sed -n 's/^TimeDemo FPS: \([0-9.]*\).*/\1/p' <<<"$TOUT" | head -1)
LAST=$(sed -n 's/^LASTFPS \([0-9.]*\).*/\1/p' <<<"$TOUT" | head -1)
awk -v a="${FPS:-0}" -v b="${LAST:-0}" 'BEGIN { exit !(a > 0 && (a - b) < 0.01 && (b - a) < 0.01) }' &&
    echo "ok: DemoGetLastFPS gives the printed rate ($FPS)" || fail "the rate [$FPS] and DemoGetLastFPS [$LAST] differ"

# ---------------------------------------------------------------- screenshots
# A time demo with a screenshot a step, on both render devices: a step's
# picture shows the lit level.
cp "$TREE/Loader.lua.orig" "$TREE/Data/LScripts/Loader.lua"
cat >> "$TREE/Data/LScripts/Loader.lua" <<'LUA'
io.stdout:setvbuf("line")
local started, back = false, false
local newLevel = Game.NewLevel
function Game:NewLevel(...)
    newLevel(self, ...)
    back = true
end
function Game_GC()
    if not started and Player:Exists() and not KMENU.Active() then
        started = true
        CONSOLE.DemoPlay("itdemo", false, true)
    elseif back then
        Exit()
    end
end
LUA
for DEVICE in Lumen Lumen10; do
    # The configuration names the device: 1 Lumen, 2 Lumen10.
    [ "$DEVICE" = Lumen ] && N=1 || N=2
    printf 'RenderDevice = %s\n' "$N" >"$TREE/Bin/config.ini"
    rm -rf "$TREE/Data/DemoScreenshots"
    (cd / && timeout --foreground "$(time_left)" "$TREE/Bin/Grimhold" +map DM_Sacred) >"$TREE/shot.out" 2>&1
    SHOT="$TREE/Data/DemoScreenshots/itdemo0010.bmp"
    if [ ! -s "$SHOT" ]; then
        fail "$DEVICE: no screenshot of the tenth step"
        continue
    fi
    python3 - "$SHOT" <<'PY' && echo "ok: $DEVICE: the tenth step's screenshot shows the lit level" || fail "$DEVICE: the screenshot is dark or flat"
import struct, sys
b = open(sys.argv[1], 'rb').read()
off, w, h, bpp = struct.unpack('<I', b[10:14])[0], *struct.unpack('<iiHH', b[18:30])[:2], struct.unpack('<H', b[28:30])[0]
step = bpp // 8
row = (w * step + 3) & ~3
lum = []
for y in range(0, abs(h), 8):
    for x in range(0, w, 8):
        p = off + y * row + x * step
        bl, g, r = b[p], b[p + 1], b[p + 2]
        lum.append(0.299 * r + 0.587 * g + 0.114 * bl)
mean = sum(lum) / len(lum)
spread = max(lum) - min(lum)
print("mean %.1f spread %.1f" % (mean, spread))
sys.exit(0 if mean > 15 and spread > 40 else 1)
PY
done

for f in out play.out time.out; do
    case "$(cat "$TREE/$f")" in *"Script Error"*|*"LUA CRITICAL"*) fail "a script error in $f" ;; esac
done
if [ "$FAILED" -ne 0 ]; then
    for f in out play.out time.out; do echo "== $f"; grep -v "^REC \|^PLAY " "$TREE/$f" | tail -30; done
    echo "$FAILED checks failed"
    exit 1
fi
echo "all checks passed"
