#!/usr/bin/env bash
# The sample's loading screen as a player sees it, under a virtual display
# on the render device given: Grimhold loads DM_Sacred and its loading
# screen shows the hall picture with the bronze progress band hardly
# begun, then (the hall's three seconds over, which the test's hook waits
# for) the yard picture with the letter fading in (half opaque, then
# whole), and the band revealed further as the load goes on. The test's
# hooks hold the load at each phase until its screenshot is taken.
#   LoadingScreen.sh BUILD DEVICE
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
DEVICE=${2:-2}
launcher_screen "$BUILD" 1341 1380
printf 'RenderDevice = %s\nLoadingLetter = true\n' "$DEVICE" >"$TREE/Bin/config.ini"
# A sound engine of its own (no sound card): the voice-over plays into it.
export ALSOFT_DRIVERS=null

# The sample as it stands, and hooks that report the frames the loading
# screen draws and wait for the test's screenshot at each phase.
{
    launcher_lua_mark
    lua_uptime
    cat <<'LUA'
io.stdout:setvbuf("line")
local started
local function hold(phase)
    print(string.upper(phase) .. " " .. tostring(KMENU.GetLoadingProgress()))
    while not mark(phase) do end
    -- The hall shows for three seconds of the loading screen's clock: the
    -- load goes on once they have passed, so that the yard comes next.
    if phase == "icon" then
        while Uptime() < started + 3.2 do end
    end
end
local frames, held = 0, {}
local showName = HUD_ShowLoadLevelName
function HUD_ShowLoadLevelName()
    if showName then showName() end
    frames = frames + 1
    started = started or Uptime()
    -- The second frame: the first one is on the screen.
    if frames == 2 then hold("icon") end
    if not held.bar and held.full and KMENU.GetLoadingProgress() >= 44 then
        held.bar = true
        hold("bar")
    end
end
local showLetter = Hud_ShowLetter
function Hud_ShowLetter(x, y, w, alpha, text)
    showLetter(x, y, w, alpha, text)
    alpha = tonumber(alpha)
    if not held.half and alpha >= 110 then held.half = true hold("half") end
    if not held.full and alpha >= 254 then held.full = true hold("full") end
end
LUA
} >> "$TREE/Data/LScripts/Loader.lua"

# A phase waits as long as the test has time: a letter's fade is 255 frames
# drawn inside one step of the load, which a loaded machine draws slowly.
phases() { # name...
    local phase upper
    for phase in "$@"; do
        upper=$(echo "$phase" | tr a-z A-Z)
        wait_for_out "$upper" "$(time_left)" || return 1
        launcher_shot "$TREE/$phase.png"
        convert "$TREE/$phase.png" "$TREE/$phase.ppm" 2>/dev/null
        touch "$TREE/$phase"
    done
}
launcher_run +map DM_Sacred
phases icon half full bar || { fail "the loading screen's phases did not come"; tail -20 "$TREE/out"; exit 1; }
wait_for_out "Playing DM_Sacred" || fail "the level did not come after the loading screen"
kill "$GAME" 2>/dev/null

# Measures of a screenshot: mean r g b of a box, and the columns of the
# progress band's row that show the band's bronze.
measure() { # ppm what x0 y0 x1 y1
    python3 - "$@" <<'PY'
import sys
path, what, x0, y0, x1, y1 = sys.argv[1], sys.argv[2], *map(int, sys.argv[3:])
data = open(path, 'rb').read()
parts = data.split(maxsplit=4)
w = int(parts[1]); px = parts[4]
def at(x, y):
    i = 3 * (y * w + x)
    return px[i], px[i + 1], px[i + 2]
if what == 'mean':
    n = 0; s = [0, 0, 0]
    for y in range(y0, y1):
        for x in range(x0, x1):
            p = at(x, y); n += 1
            for k in range(3): s[k] += p[k]
    print(' '.join(str(v // n) for v in s))
else:
    # Bronze: red well above blue, bright.
    print(sum(1 for x in range(x0, x1) if (lambda p: p[0] > 150 and p[0] - p[2] > 90)(at(x, y0))))
PY
}
ppm() { echo "$TREE/$1.ppm"; }
read -r R G B <<<"$(measure "$(ppm icon)" mean 380 300 420 340)"
[ "$R" -gt 150 ] && [ "$B" -lt 100 ] && echo "ok: the hall picture fills the screen first ($R $G $B)" ||
    fail "the first picture is not the torch-lit hall ($R $G $B at the arch)"
read -r R G B <<<"$(measure "$(ppm full)" mean 560 60 640 120)"
[ "$B" -gt "$R" ] && echo "ok: then the yard picture ($R $G $B)" || fail "the second picture is not the yard ($R $G $B)"
# The letter: 384 x 288 menu units at (80, 180), in 800 x 600 pixels
# (62, 141) to (362, 366); its middle, against the sky picture's.
HALF=$(measure "$(ppm half)" mean 100 200 320 320 | awk '{print int(($1 + $2 + $3) / 3)}')
FULL=$(measure "$(ppm full)" mean 100 200 320 320 | awk '{print int(($1 + $2 + $3) / 3)}')
SKY=$(measure "$(ppm icon)" mean 100 200 320 320 >/dev/null; measure "$(ppm half)" mean 420 200 520 320 | awk '{print int(($1 + $2 + $3) / 3)}')
[ "$FULL" -gt $((HALF + 30)) ] && [ "$HALF" -gt $((SKY + 20)) ] &&
    echo "ok: the letter fades in (sky $SKY, half $HALF, whole $FULL)" ||
    fail "the letter does not fade in (sky $SKY, half $HALF, whole $FULL)"
# The band: 512 x 24 at (0, 700) in menu units, 400 x 19 pixels from y 547.
BAND0=$(measure "$(ppm icon)" band 0 556 400 557)
BAND1=$(measure "$(ppm bar)" band 0 556 400 557)
[ "$BAND0" -lt 10 ] && [ "$BAND1" -gt $((BAND0 + 20)) ] && echo "ok: the band advances ($BAND0 then $BAND1 of 400 columns)" ||
    fail "the band does not advance ($BAND0 then $BAND1 of 400 columns)"
[ -n "${KEEP_SHOTS:-}" ] && cp "$TREE"/*.png "$KEEP_SHOTS"/
wait "$GAME" 2>/dev/null
GAME=

# Bad files: the hall picture damaged, the letter's picture and the voice-over
# missing. Each gets one line naming it and the load goes on (the phases'
# marks are all there, so nothing holds it).
L="$TREE/Data/Textures/HUD/loading"
printf 'not a picture' > "$L/loading_screen_1.tga"
rm -f "$L/letter_1.tga" "$TREE/Data/Sounds/loading/voice_1.wav"
# The first run's output goes before the second starts writing its own.
rm -f "$TREE/out"
launcher_run +map DM_Sacred
wait_for_out "Playing DM_Sacred" || fail "the level did not load past the bad files"
kill "$GAME" 2>/dev/null
wait "$GAME" 2>/dev/null
GAME=
for name in loading_screen_1 letter_1 voice_1; do
    check_eq "one ERROR line names $name" 1 "$(grep "^ERROR:" "$TREE/out" | grep -c "$name")"
done
[ "$FAILED" -eq 0 ] || { tail -30 "$TREE/out"; echo "$FAILED checks failed"; exit 1; }
echo "all checks passed"
