#!/usr/bin/env bash
# Grimhold with the sound library's wave output: the sample game starts its
# music, a chime and a 3D hum, and what the program mixed lands in a WAV
# file, which must hold sound.
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
make_tree "$BUILD"
trap 'rm -rf "$TREE"' EXIT
export XDG_RUNTIME_DIR="$TREE/run"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
export SDL_VIDEODRIVER=offscreen
for f in Sounds/tone.wav Sounds/noise.wav Sounds/chime.ogg Music/theme.mp3; do
    [ -s "$TREE/Data/$f" ] || fail "the build made Data/$f"
done

printf '[general]\ndrivers = wave\n[wave]\nfile = %s\n' "$TREE/mix.wav" > "$TREE/alsoft.conf"
export ALSOFT_CONF="$TREE/alsoft.conf" ALSOFT_DRIVERS=wave
cat > "$TREE/Data/LScripts/Loader.lua" <<'LUA'
DoFile("../Data/LScripts/Game.lua")
local started
function Game_GC()
    if Game.SoundStarted and not started then started = os.time() end
    if started and os.time() - started >= 2 then
        local f = io.open("sound.txt", "w")
        f:write("chime ", tostring(Game.Chime), " hum ", tostring(Game.Hum),
                " music ", tostring(SOUND.IsStreamPlaying(0)), "\n")
        f:close()
        Exit()
    end
end
LUA
(cd / && timeout --foreground "$(time_left)" "$TREE/Bin/Grimhold" +map DM_Sacred) >"$TREE/out" 2>&1
RC=$?
check_eq "the launcher ends through Exit" "0" "$RC"
REPORT=$(cat "$TREE/Bin/sound.txt" 2>/dev/null)
check_contains "the music stream plays" "$REPORT" "music true"
case "$REPORT" in *"chime -1"*|*"hum -1"*|"") fail "the sample sounds were created: [$REPORT]" ;; *) echo "ok: the sample sounds were created" ;; esac
LEVEL=$(python3 - "$TREE/mix.wav" <<'PY'
import sys, struct, math
b = open(sys.argv[1], 'rb').read()
at, bits, channels, data = 12, 16, 2, b''
while at + 8 <= len(b):
    tag, size = b[at:at + 4], struct.unpack('<I', b[at + 4:at + 8])[0]
    body = b[at + 8:at + 8 + size]
    if tag == b'fmt ':
        channels, bits = struct.unpack('<H', body[2:4])[0], struct.unpack('<H', body[14:16])[0]
    elif tag == b'data':
        data = body
    at += 8 + size + (size & 1)
if bits == 16:
    s = struct.unpack('<%dh' % (len(data) // 2), data[:len(data) // 2 * 2]); scale = 32768.0
elif bits == 32:
    s = struct.unpack('<%df' % (len(data) // 4), data[:len(data) // 4 * 4]); scale = 1.0
else:
    s = [x - 128 for x in data]; scale = 128.0
rms = math.sqrt(sum(x * x for x in s) / max(1, len(s))) / scale
print("%d %.4f" % (len(s) // max(1, channels), rms))
PY
)
FRAMES=${LEVEL%% *}
RMS=${LEVEL##* }
[ "${FRAMES:-0}" -gt 22050 ] && echo "ok: the mix holds ${FRAMES} frames" || fail "the mix holds frames: [$LEVEL]"
python3 -c "import sys; sys.exit(0 if float('${RMS:-0}') > 0.01 else 1)" && echo "ok: the mix is not silent ($RMS)" || fail "the mix is not silent: [$LEVEL]"
[ "$FAILED" -eq 0 ] || cat "$TREE/out"
[ "$FAILED" -eq 0 ] || { echo "$FAILED checks failed"; exit 1; }
echo "all checks passed"
