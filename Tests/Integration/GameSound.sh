#!/usr/bin/env bash
# The sample game's sounds in the mix the launcher writes on the game's time
# (GH_SOUND_MIX_FILE), so a loaded machine changes nothing: with the music and
# the ambient loop off, a footstep and then a jump 1.5 s later land in the
# mixed WAV file as two bursts above silence, 1.5 s apart, each as long as
# its own sound (the step 0.12 s, the jump 0.3 s), with silence before,
# between and after them. Then the player walks for two seconds and jumps
# a second later: the footsteps it counts (one every 1.5 m) sound in the
# mix while it walks, and the jump once, as long as its sound.
#   GameSound.sh BUILD steps   the step and the jump
#   GameSound.sh BUILD walk    the footsteps of a walk
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
MODE=${2:-steps}
make_tree "$BUILD"
trap 'rm -rf "$TREE"' EXIT
export XDG_RUNTIME_DIR="$TREE/run"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
export SDL_VIDEODRIVER=offscreen
for f in step jump ambient; do
    [ -s "$TREE/Data/Sounds/$f.wav" ] && echo "ok: the build made Sounds/$f.wav" || fail "the build made Sounds/$f.wav"
done
export GH_SOUND_MIX_FILE="$TREE/mix.wav"

# The bursts of sound in a mixed WAV file: their count, then start:length:peak
# RMS of each (10 ms windows), then the loudest window outside them.
cat > "$TREE/bursts.py" <<'PY'
import sys, struct, math
b = open(sys.argv[1], 'rb').read()
at, bits, channels, rate, data = 12, 16, 2, 44100, b''
while at + 8 <= len(b):
    tag, size = b[at:at + 4], struct.unpack('<I', b[at + 4:at + 8])[0]
    body = b[at + 8:at + 8 + size]
    if tag == b'fmt ':
        channels, rate = struct.unpack('<HI', body[2:8])
        bits = struct.unpack('<H', body[14:16])[0]
    elif tag == b'data':
        data = body
    at += 8 + size + (size & 1)
if bits == 16:
    s = struct.unpack('<%dh' % (len(data) // 2), data[:len(data) // 2 * 2]); scale = 32768.0
elif bits == 32:
    s = struct.unpack('<%df' % (len(data) // 4), data[:len(data) // 4 * 4]); scale = 1.0
else:
    s = [x - 128 for x in data]; scale = 128.0
# RMS of every 10 ms window (channels together).
win = rate // 100 * channels
rms = [math.sqrt(sum(x * x for x in s[i:i + win]) / win) / scale for i in range(0, len(s) - win + 1, win)]
loud = [i for i, r in enumerate(rms) if r > 0.005]
bursts = []
for i in loud:
    if bursts and i - bursts[-1][1] <= 5:
        bursts[-1][1] = i
    else:
        bursts.append([i, i])
quiet = max([r for i, r in enumerate(rms) if not any(a - 5 <= i <= e + 5 for a, e in bursts)] or [0])
print(len(bursts), ' '.join('%.2f:%.2f:%.3f' % (a / 100, (e - a + 1) / 100, max(rms[a:e + 1])) for a, e in bursts), 'quiet %.4f' % quiet)
PY

if [ "$MODE" = steps ]; then
# The shipped scripts; only the music, the chime, the hum and the ambient
# loop are kept quiet. The step and the jump go through the player's own
# calls (Player:Step, and the sound a jump plays).
cat >> "$TREE/Data/LScripts/Loader.lua" <<'LUA'
function Game:StartSound() end
function Sounds:StartAmbient() end
-- The game's time: what the mix advances by.
local gameTime = 0
local tick = Game_Tick
function Game_Tick(dt)
    gameTime = gameTime + dt
    return tick(dt)
end
local t0, stepped, jumped
function Game_GC()
    if not Player:Exists() then return end
    local now = gameTime
    t0 = t0 or now
    if not stepped and now - t0 >= 1.0 then
        stepped = now
        Player:Step()
    end
    if stepped and not jumped and now - stepped >= 1.5 then
        jumped = now
        Sounds:Play("jump")
    end
    if jumped and now - jumped >= 1.2 then
        local f = io.open("sound.txt", "w")
        f:write(string.format("steps %d interval %.3f last %s\n", Player.Steps, jumped - stepped, tostring(Sounds.Last)))
        f:close()
        Exit()
    end
end
LUA
(cd / && timeout --foreground "$(time_left)" "$TREE/Bin/Grimhold" +map DM_Sacred) >"$TREE/out" 2>&1
RC=$?
check_eq "the launcher ends through Exit" "0" "$RC"
REPORT=$(cat "$TREE/Bin/sound.txt" 2>/dev/null)
check_contains "the step is counted" "$REPORT" "steps 1 "
INTERVAL=$(sed -n 's/.*interval \([0-9.]*\).*/\1/p' <<<"$REPORT")
BURSTS=$(python3 "$TREE/bursts.py" "$TREE/mix.wav")
echo "bursts: $BURSTS (script interval $INTERVAL s)"
read -r COUNT FIRST SECOND QUIETWORD QUIET <<<"$BURSTS"
check_eq "two bursts of sound in the mix" "2" "$COUNT"
if [ "$COUNT" = 2 ]; then
    python3 - "$FIRST" "$SECOND" "$INTERVAL" "$QUIET" <<'PY' && echo "ok: the step and the jump sound at their times, as long as their sounds" || fail "the bursts do not match the step and the jump: $BURSTS"
import sys
(a, la, pa), (b, lb, pb) = (map(float, x.split(':')) for x in sys.argv[1:3])
interval, quiet = float(sys.argv[3]), float(sys.argv[4])
ok = abs((b - a) - interval) <= 0.1          # 1.5 s apart, as the script played them
ok &= a >= 0.5                                # silence before the step
ok &= 0.05 <= la <= 0.25 and 0.2 <= lb <= 0.45  # step 0.12 s, jump 0.3 s
ok &= pa > 0.02 and pb > 0.02                 # well above silence
ok &= quiet < 0.002                           # silence around them
sys.exit(0 if ok else 1)
PY
fi
fi

# ---------------------------------------------------------------- walking
SKIP=
if [ "$MODE" = walk ]; then
# The forward action held from one second of game time after the start
# until the player has walked 4.5 m (a loaded machine's long frames move the
# pawn less game time for game time, as its physics step is capped), the
# jump action for three frames a second after that.
cat > "$TREE/Data/LScripts/Loader.lua" <<'LUA'
DoFile("../Data/LScripts/Game.lua")
DoFile("../Data/LScripts/Sample/Sample.lua")
function Game:StartSound() end
function Sounds:StartAmbient() end
local t0, from, to, x0, x1, jump
-- The game's time of the first and the last footstep and of the jump's
-- sound (the mix advances by the game's time).
local gameTime = 0
local tick = Game_Tick
function Game_Tick(dt)
    gameTime = gameTime + dt
    return tick(dt)
end
local function clock() return gameTime end
local firstStep, lastStep, jumped
local step = Player.Step
function Player:Step()
    step(self)
    lastStep = clock()
    firstStep = firstStep or lastStep
end
local play = Sounds.Play
function Sounds:Play(name)
    if name == "jump" and not jumped then jumped = clock() end
    return play(self, name)
end
local move = Player.Move
local jumpedAt
function Player:Move()
    local now = gameTime
    t0 = t0 or now
    if not from and now - t0 >= 1 then
        from = now
        x0 = Player:Position()
    end
    if from and not to then
        -- 60 s of game time at most (a pawn that cannot walk fails below).
        if Player:Position() - x0 < 4.5 and now - from < 60 then
            INP.SetAction(2)
        else
            to = now
        end
    elseif to and now - to >= 1 and (jump or 0) < 3 then
        if not jump then
            x1 = Player:Position()
            jumpedAt = now
        end
        jump = (jump or 0) + 1
        INP.SetAction(32)
    end
    move(self)
end
function Game_GC()
    if jump == 3 and gameTime - jumpedAt >= 1.5 then
        local f = io.open("walk.txt", "w")
        f:write(string.format("steps %d distance %.2f from %.3f to %.3f jumps %d steps %.3f jump %.3f\n",
                              Player.Steps, x1 - x0, from - t0, to - t0, Player.Jumps,
                              (lastStep or 0) - (firstStep or 0), (jumped or 0) - (lastStep or 0)))
        f:close()
        Exit()
    end
end
LUA
rm -f "$TREE/mix.wav"
(cd / && timeout --foreground "$(time_left)" "$TREE/Bin/Grimhold" +map DM_Sacred) >"$TREE/out" 2>&1
RC=$?
if grep -q "the PLAYER library is not there" "$TREE/out"; then
    SKIP="walking: the engine has no PLAYER library yet (the pawn cannot be moved by the scripts)"
else
    check_eq "the walking launcher ends through Exit" "0" "$RC"
    WALK=$(cat "$TREE/Bin/walk.txt" 2>/dev/null)
    read -r _ STEPS _ DIST _ FROM _ TO _ JUMPS _ SPAN _ GAP <<<"$WALK"
    echo "walk: $WALK"
    python3 -c "import sys; sys.exit(0 if ${DIST:-0} > 3 and abs(${STEPS:-0} - int(${DIST:-0} / 1.5)) <= 1 else 1)" &&
        echo "ok: a footstep every 1.5 m ($STEPS steps in $DIST m)" || fail "footsteps do not follow the way walked: [$WALK]"
    check_eq "one jump" "1" "${JUMPS:-}"
    BURSTS=$(python3 "$TREE/bursts.py" "$TREE/mix.wav")
    echo "bursts: $BURSTS"
    python3 - "$BURSTS" "${SPAN:-0}" "${GAP:-0}" "${STEPS:-0}" <<'PY' && echo "ok: the footsteps sound while the player walks, then the jump once" || fail "the footsteps and the jump are not in the mix as walked: $BURSTS"
import sys
parts = sys.argv[1].split()
count = int(parts[0])
bursts = [tuple(map(float, b.split(':'))) for b in parts[1:1 + count]]
quiet = float(parts[-1])
steps = int(sys.argv[4])
# The footsteps' bursts, one a step, lie as far apart as the game's time
# between the first and the last step was, the jump's (0.3 s long) as far after the last step as it was played;
# silence outside them.
# A step may fall on the jump itself (the take-off finishes a step): its
# burst and the jump's may be one then.
span, gap = float(sys.argv[2]), float(sys.argv[3])
merged = count == steps and gap < 0.3
ok = count == steps + (0 if merged else 1) and steps >= 2 and quiet < 0.002
if ok:
    start, length, _ = bursts[-1]
    if merged:
        first, last = bursts[0][0], start
        ok = 0.2 <= length <= 0.6
    else:
        first, last = bursts[0][0], bursts[-2][0]
        ok = 0.2 <= length <= 0.45 and abs((start - last) - gap) <= 0.3
    ok = ok and first >= 0.5 and abs((last - first) - span) <= 0.3 and all(p > 0.02 for _, _, p in bursts)
sys.exit(0 if ok else 1)
PY
fi
fi
[ "$FAILED" -eq 0 ] || cat "$TREE/out"
[ "$FAILED" -eq 0 ] || { echo "$FAILED checks failed"; exit 1; }
[ -n "$SKIP" ] && { echo "SKIPPED: $SKIP"; exit 77; }
echo "all checks passed"
