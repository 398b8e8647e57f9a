#!/usr/bin/env bash
# GHServer on the sample level: a bot pawn driven by PLAYER.BotAction
# walks, strafes and jumps from the hall through the doorway into the yard
# while its commands are recorded
# into "movement.bin" (PLAYER.RecordMovement); a second server process
# replays the file (PLAYER.TestMovement) on a fresh pawn at the same start
# and a third runs the same commands live. Both end where the first run
# ended, bit for bit.
#   MovementReplay.sh BUILD
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
make_tree "$BUILD"
trap 'rm -rf "$TREE"' EXIT
PORT=$(free_port)
printf 'ServerPort = %s\n' "$PORT" > "$TREE/Bin/config.ini"

# MOVEMENT_MODE: record, replay or live. Commands last a fixed 25 ms, so
# the run does not depend on the server's frame times.
cat > "$TREE/Data/LScripts/Loader.lua" <<'LUA'
DoFile("../Data/LScripts/Loader.lua.orig")
io.stdout:setvbuf("line")
local mode = os.getenv("MOVEMENT_MODE")
local tick = Game_Tick
local pawn, frames, commands = nil, 0, 320
local function command(i)
    -- Walk east through the hall and the doorway, turning a little; strafe
    -- now and then; jump every 40 commands.
    local buttons = 2
    if i % 40 == 10 then buttons = buttons + 32 end
    if i % 50 > 40 then buttons = buttons + 8 end
    return buttons, -math.pi / 2 + 0.1 * math.sin(i * 0.02)
end
local function report(what)
    local x, y, z = PHYSICS.GetHavokBodyPosition(ENTITY.PO_GetPhysicsBody(pawn))
    print(string.format("%s at %.17g %.17g %.17g", what, x, y, z))
end
function Game_Tick(dt)
    tick(dt)
    frames = frames + 1
    if frames == 5 then
        pawn = ENTITY.Create(0)
        WORLD.AddEntity(pawn)
        ENTITY.SetPosition(pawn, 4, 0.05, 9.5)
        ENTITY.PO_Create(pawn, 100, 1)
        report("start")
        if mode == "record" then PLAYER.RecordMovement(pawn) end
        if mode == "replay" then
            PLAYER.TestMovement(pawn)
            report("end")
            Exit()
        end
    elseif frames > 5 and frames <= 5 + commands then
        local buttons, angle = command(frames - 6)
        PLAYER.BotAction(pawn, buttons, angle, 0, 0.025)
        if frames == 5 + commands then
            report("end")
            -- The pawn goes: its recording ends.
            ENTITY.PO_Remove(pawn)
            Exit()
        end
    end
end
LUA
cp "$BUILD/Data/LScripts/Loader.lua" "$TREE/Data/LScripts/Loader.lua.orig"

run() { # mode
    (cd / && MOVEMENT_MODE=$1 timeout --foreground "$(time_left)" "$TREE/Bin/GHServer" </dev/null 2>"$TREE/stderr.$1")
}
end_of() { printf '%s\n' "$1" | grep '^end at' | tail -1; }

FIRST=$(run record)
[ -z "${MOVEMENT_SHOW:-}" ] || printf "%s\n" "$FIRST" | grep " at "
check_eq "the recording server ends through the script" "0" "$?"
START=$(printf '%s\n' "$FIRST" | grep '^start at' | tail -1)
END1=$(end_of "$FIRST")
[ -n "$END1" ] || { fail "the first run did not end"; printf '%s\n' "$FIRST" | tail -20; exit 1; }
MOVED=$(printf '%s\n%s\n' "$START" "$END1" | awk '{ x[NR] = $3; z[NR] = $5 } END { print sqrt((x[2] - x[1]) ^ 2 + (z[2] - z[1]) ^ 2) }')
X=$(printf '%s\n' "$END1" | awk '{ print $3 }')
awk -v d="$MOVED" -v x="$X" 'BEGIN { exit !(d > 15 && x > 17) }' &&
    echo "ok: the bot walked through the doorway into the yard ($MOVED from the start, x $X)" ||
    fail "the bot did not reach the yard ($MOVED): [$START] [$END1]"
FILE=$(find "$TREE" -name movement.bin | head -1)
[ -n "$FILE" ] && echo "ok: the recording was written ($FILE)" || fail "no movement.bin"
# 320 commands of 10 + 47 bytes and the end tag.
[ -n "$FILE" ] && check_eq "it holds every command, its state and the end" "18241" "$(stat -c %s "$FILE")"

SECOND=$(run replay)
check_eq "the replaying server ends through the script" "0" "$?"
check_eq "a second process replaying the recording ends at the same position, bit for bit" "$END1" "$(end_of "$SECOND")"
THIRD=$(run live)
check_eq "a third process running the same commands live ends there too" "$END1" "$(end_of "$THIRD")"

[ "$FAILED" -eq 0 ] || { tail -20 "$TREE"/stderr.*; exit 1; }
echo "all checks passed"
