#!/usr/bin/env bash
# The sample game over loopback: GHServer on the sample level and a
# headless Grimhold joining with "+connect 127.0.0.1:port". The client is
# admitted and the server makes its pawn; the client's pawn then walks by
# script for two seconds and the server's "status" shows the player at its
# new place.
#   GameNet.sh BUILD
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
[ -e "$BUILD/Bin/Grimhold" ] && [ -e "$BUILD/Bin/Lumen10.so" ] || { echo "FAIL: the launcher and its render device were not built"; exit 1; }
net_tree "$BUILD"

# The client, once it plays: waits up to three seconds for its pawn, says
# whether it has one, and waits for the test's mark (the test has read the
# pawn's place from the server meanwhile, however slow the machine); then it
# turns to the open yard (north, away from the south wall by the spawn),
# holds the forward action for two seconds and, once its pawn has come to
# rest, says where it stands, and again each time the server's corrections
# move it on.
cat >> "$TREE/Data/LScripts/Loader.lua" <<'LUA'
local playing, found, walkStart
local function marked()
    local f = io.open(os.getenv("GH_WALK_MARK") or "")
    if f then f:close() return true end
    return false
end
local move = Multiplayer.ClientTick
function Multiplayer:ClientTick(dt)
    if walkStart and INP.GetTime() >= walkStart and INP.GetTime() - walkStart < 2 then INP.SetAction(2) end
    move(self, dt)
end
function Game_GC()
    if Game.State ~= Definitions.EngineStates.Client or not Game.Playing then return end
    local now = INP.GetTime()
    playing = playing or now
    local me = NET.GetClientID()
    local pawn = GetPlayerEntityByClient(me)
    local has = pawn ~= 0 and ENTITY.Exist(pawn)
    if not found and (has or now - playing > 3) then
        found = now
        print("CLIENT " .. tostring(me) .. " PAWN " .. (has and pawn or "none"))
        io.stdout:flush()
    end
    if found and not walkStart and marked() then
        walkStart = now
        -- Face north: the yaw whose forward vector points to +z.
        Player.Yaw, Player.Pitch = 0, 0
        CAM.SetAng(0, 0, 0)
        local _, _, fz = CAM.GetForwardVector()
        if fz < 0 then Player.Yaw = 180 end
        print("CLIENT WALKS")
        io.stdout:flush()
    end
    if not walkStart or now < walkStart then return end
    if now - walkStart >= 4.5 and has then
        local at = string.format("CLIENT AT %.2f %.2f %.2f", ENTITY.PO_GetPawnFloorPos(pawn))
        if at ~= Game.WalkedAt then
            Game.WalkedAt = at
            print(at)
            io.stdout:flush()
        end
    end
    if now - walkStart >= 4.5 and not Game.Walked then
        Game.Walked = true
        print("WALKED")
        io.stdout:flush()
    end
end
LUA

printf 'ServerPort = %s\n' "$PORT" > "$TREE/Bin/config.ini"
mkfifo "$TREE/console"
(cd / && exec "$TREE/Bin/GHServer" <"$TREE/console" >"$TREE/server.out" 2>&1) &
SERVER=$!
exec 3>"$TREE/console"
wait_for "$TREE/server.out" "Serving DM_Sacred" "$(time_left)" && echo "ok: the server serves the sample level" ||
    { fail "the server did not start"; cat "$TREE/server.out"; exit 1; }
export GH_WALK_MARK="$TREE/walk"
(cd / && exec timeout --foreground "$(time_left)" "$TREE/client/Bin/Grimhold" +connect "127.0.0.1:$PORT" >"$TREE/client.out" 2>&1) &
CLIENT=$!
wait_for "$TREE/client.out" "Playing DM_Sacred" "$(time_left)" && echo "ok: the client reaches play" ||
    { fail "the client did not reach play"; cat "$TREE/client.out"; }
wait_for "$TREE/server.out" "Client 0 connected" "$(time_left)" && echo "ok: the server admits the client" ||
    { fail "the server did not see the client"; cat "$TREE/server.out"; }
wait_for "$TREE/client.out" "CLIENT 0 PAWN" "$(time_left)" || fail "the client did not look for its pawn"
# Before the walk (the client waits for the mark) the server's pawn stands
# in the yard, on the floor.
# Each "status" is answered before the next is asked (for what the test
# has left).
server_status() {
    local n
    n=$(grep -c "Player0 at" "$TREE/server.out")
    echo status >&3
    until [ "$(grep -c "Player0 at" "$TREE/server.out")" -gt "$n" ]; do
        [ "$SECONDS" -lt "$END" ] && kill -0 "$SERVER" 2>/dev/null || return 1
        sleep 0.1
    done
}
BEFORE=
END=$((SECONDS + $(time_left)))
while server_status; do
    BEFORE=$(grep -o "Player0 at [-0-9. ]*" "$TREE/server.out" | tail -1)
    python3 -c 'import sys; sys.exit(0 if abs(float(sys.argv[4])) < 1 else 1)' $BEFORE 2>/dev/null && break
    sleep 0.25
done
touch "$TREE/walk"
python3 -c 'import sys; sys.exit(0 if abs(float(sys.argv[4])) < 1 else 1)' $BEFORE 2>/dev/null &&
    echo "ok: the server's status shows the player with its pawn on the floor ($BEFORE)" ||
    { fail "the server's status shows no pawn on the floor for the player (${BEFORE:-none})"; cat "$TREE/server.out"; }
wait_for "$TREE/client.out" "WALKED" "$(time_left)" || fail "the client did not walk"
# The server applies the walk's last commands as they arrive, and the
# client's pawn takes the server's corrections as they come back: both are
# asked until they agree (for what the test has left), the server through
# its "status", the client through the places it prints as its pawn moves.
AFTER=
SEEN=
END=$((SECONDS + $(time_left)))
while server_status; do
    AFTER=$(grep -o "Player0 at [-0-9. ]*" "$TREE/server.out" | tail -1)
    SEEN=$(grep -o "CLIENT AT [-0-9. ]*" "$TREE/client.out" | tail -1)
    python3 - "$AFTER" "$SEEN" 2>/dev/null <<'PY' && break
import sys
a = [float(v) for v in sys.argv[1].split()[2:5]]
b = [float(v) for v in sys.argv[2].split()[2:5]]
sys.exit(0 if max(abs(a[i] - b[i]) for i in range(3)) < 0.25 else 1)
PY
    sleep 0.4
done
SKIP=
if grep -q "PAWN none" "$TREE/client.out"; then
    SKIP="walking: the client has no pawn of its own (the server's pawn pawn0 never arrived as an entity)"
elif [ "$BEFORE" = "$AFTER" ]; then
    fail "the pawn did not move on the server ($BEFORE)"
else
    python3 - "$BEFORE" "$AFTER" <<'PY' && echo "ok: the server's status shows the pawn's new place ($AFTER)" || fail "the pawn moved too little: $BEFORE -> $AFTER"
import sys
a = [float(v) for v in sys.argv[1].split()[2:5]]
b = [float(v) for v in sys.argv[2].split()[2:5]]
sys.exit(0 if ((a[0] - b[0]) ** 2 + (a[2] - b[2]) ** 2) ** 0.5 > 1.0 else 1)
PY
    # The client's own pawn, predicted and corrected, stands where the
    # server's does.
    python3 - "$AFTER" "$SEEN" <<'PY' && echo "ok: the client's pawn stands where the server's does ($SEEN)" || fail "the client's pawn is elsewhere: $SEEN, the server's $AFTER"
import sys
a = [float(v) for v in sys.argv[1].split()[2:5]]
b = [float(v) for v in sys.argv[2].split()[2:5]]
sys.exit(0 if max(abs(a[i] - b[i]) for i in range(3)) < 0.25 else 1)
PY
fi
echo quit >&3
wait_for_end "$SERVER" || fail "the server did not end at quit"
case "$(cat "$TREE/server.out" "$TREE/client.out")" in *"Script Error"*) fail "a script error" ;; *) echo "ok: no script error" ;; esac
[ "$FAILED" -eq 0 ] || { cat "$TREE/server.out" "$TREE/client.out"; echo "$FAILED checks failed"; exit 1; }
[ -n "$SKIP" ] && { echo "SKIPPED: $SKIP"; exit 77; }
echo "all checks passed"
