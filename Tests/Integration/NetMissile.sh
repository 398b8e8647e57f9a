#!/usr/bin/env bash
# A missile over loopback: the dedicated server on the sample level and a
# headless client that joins it. Once the client plays, a server script
# fires a missile (a model flown by its network controller); the client
# receives it and sees it fly: it moves along the flight direction at about
# the flight speed, and ends near the place where the server's missile is
# at that time. Both programs end with code 0.
# The client flies its copy with its own fixed physics step, which drops
# the steps of a frame longer than 15 of them (1/3 s): the speed is taken
# over 1 s without such a frame, and what the slow frames lost is allowed
# for when the client's missile is set beside the server's. The client
# makes its copy where the server's will be by the time its own latest
# action reaches the server: on arrival it flies the copy on by the physics
# steps it ran since the action that the frame bringing it answers, so its
# copy may lead the server's by up to that frame's latency, which the
# client reports. Both programs stamp their positions with the machine's
# uptime, one clock for both.
# The test's hooks live in the copied tree's Loader.lua only.
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
[ -e "$BUILD/Bin/Grimhold" ] && [ -e "$BUILD/Bin/Lumen10.so" ] || { echo "FAIL: the launcher and its render device were not built"; exit 1; }
net_tree "$BUILD"

lua_uptime >> "$TREE/Data/LScripts/Loader.lua"
cat >> "$TREE/Data/LScripts/Loader.lua" <<'LUA'
-- The server: "fire" makes the missile, flying at 0.25 m/s along x without
-- gravity (type 6), which leaves it some 24 s before the wall ahead (a
-- client slowed for seconds still finds a steady second of its flight);
-- then each frame says where it is and how long its slow frames took.
local console = Hud_OnConsoleCommand
local missile
local serverLost = 0
function Hud_OnConsoleCommand(text)
    if text == "fire" then
        missile = ENTITY.Create(4, "sample_chain", "missile")
        WORLD.AddEntity(missile)
        ENTITY.SetPosition(missile, 3, 3, 3)
        ENTITY.PO_Create(missile, 1, 1, 3)
        ENTITY.PO_SetMissile(missile, 6)
        ENTITY.SetVelocity(missile, 0.25, 0, 0)
        ENTITY.SetSynchroString(missile, "missile")
        ENTITY.EnableNetworkSynchronization(missile, true)
        local x, y, z = ENTITY.GetPosition(missile)
        DSConsole_AddMessage(string.format("missile fired at %.3f %.3f %.3f", x, y, z))
        return
    end
    return console(text)
end
-- The client: says when it plays; once the missile arrives, says where it
-- is then and the latency of the frame that brought it, and where it is 1 s
-- after a place it had with no slow frame between (40 s at most), with the
-- time the slow frames since the first sight took; ends a little after.
local getMsg = Game_GetMsg
local seen, latency, firstAt, fromAt, fromX, said, lost
function Game_GetMsg(event, a, b, c, d, e)
    if event == "ENTITY_CREATE" and b == "missile" then
        seen = a
        latency = NET.GetLastFrameLatency()
    end
    return getMsg(event, a, b, c, d, e)
end
-- Both look after the frame's physics step (Game_Tick2), so that neither
-- place is a frame old.
local tick = Game_Tick2
local playing
function Game_Tick2(dt)
    if tick then tick(dt) end
    if missile and ENTITY.Exist(missile) then
        if dt > 0.3 then serverLost = serverLost + dt end
        local x, y, z = ENTITY.GetPosition(missile)
        print(string.format("SRV %.2f %.3f %.3f %.3f lost %.3f", Uptime(), x, y, z, serverLost))
    end
    if Game.Playing and not playing then
        playing = true
        print("CLIENT PLAYS") io.stdout:flush()
    end
    if not seen or not ENTITY.Exist(seen) then return end
    local now = INP.GetTime()
    local x, y, z = ENTITY.GetPosition(seen)
    if not firstAt then
        firstAt, lost = now, 0
        print(string.format("missile seen at %.3f %.3f %.3f latency %d", x, y, z, latency)) io.stdout:flush()
    elseif not said then
        -- A slow frame's place may be the display's guess ahead of the
        -- flight: the next stretch starts at the next frame.
        if dt > 0.3 then
            lost = lost + dt
            fromAt = nil
        elseif not fromAt then
            fromAt, fromX = now, x
        elseif now - fromAt >= 1 then
            said = now
            print(string.format("missile later at %.3f %.3f %.3f after %.3f from %.3f at %.2f lost %.3f",
                x, y, z, now - fromAt, fromX, Uptime(), lost))
            print("CLIENT DONE") io.stdout:flush()
        elseif now - firstAt > 40 then
            said = now
            print(string.format("missile had no 1 s without a frame over 0.3 s (%.1f s lost)", lost))
            print("CLIENT DONE") io.stdout:flush()
        end
    elseif now - said > 0.5 then
        Exit()
    end
end
LUA

printf 'ServerPort = %s\nMaxPlayers = 8\n' "$PORT" > "$TREE/Bin/config.ini"
# The client draws a small window: its frames, not its pictures, matter.
printf 'Resolution = "320X240"\n' > "$TREE/client/Bin/config.ini"
mkfifo "$TREE/console"
(cd / && exec timeout --foreground "$(time_left)" "$TREE/Bin/GHServer" <"$TREE/console" >"$TREE/server.out" 2>&1) &
SERVER=$!
exec 3>"$TREE/console"
# A server that has ended makes a line sent to it fail, not this shell.
trap '' PIPE
wait_for "$TREE/server.out" "Serving" "$(time_left)" || { fail "server did not start"; cat "$TREE/server.out"; exit 1; }
(cd / && exec timeout --foreground "$(time_left)" "$TREE/client/Bin/Grimhold" +connect "127.0.0.1:$PORT" >"$TREE/client.out" 2>&1) &
CLIENT=$!
wait_for "$TREE/client.out" "CLIENT PLAYS" "$(time_left)" && echo "ok: the client reached play" ||
    { fail "the client did not reach play"; cat "$TREE/client.out"; exit 1; }
wait_for "$TREE/server.out" "Client 0 connected" "$(time_left)" || fail "the server did not admit the client"
printf 'fire\n' >&3
wait_for "$TREE/server.out" "missile fired at" "$(time_left)" && echo "ok: the server's script fired the missile" ||
    { fail "the missile was not fired"; cat "$TREE/server.out"; }
wait_for "$TREE/client.out" "missile seen at" "$(time_left)" && echo "ok: the missile reached the client" ||
    { fail "the client never saw the missile"; cat "$TREE/client.out"; }
wait_for "$TREE/client.out" "CLIENT DONE" "$(time_left)" || fail "the client did not watch the missile fly"
wait "$CLIENT"
RC=$?
CLIENT=
check_eq "the client ends with code 0" "0" "$RC"

FIRED=$(grep -o "missile fired at .*" "$TREE/server.out" | head -1 | cut -d' ' -f4-)
SEEN=$(grep -o "missile seen at .*" "$TREE/client.out" | head -1 | cut -d' ' -f4-)
LATER=$(grep -o "missile later at .*" "$TREE/client.out" | head -1 | cut -d' ' -f4-)
echo "server: fired at $FIRED; client: seen at $SEEN, later at $LATER"
# The server's places, from whole lines only: the server is still running
# and may have written half of its last one.
SRV_LINES=$(grep -aE '^SRV .* lost [0-9]+\.[0-9]{3}$' "$TREE/server.out")
if [ -z "$LATER" ]; then
    grep "^missile had no" "$TREE/client.out"
    fail "the client never saw the missile fly for a second without a frame over 0.3 s"
else
# Flying along +x at 0.25 m/s: y and z stay, x grows by about 0.25 m/s. A
# missile that stopped at the wall before the client's second ended is said
# apart: the client's frames were then too slow to see its flight in time.
python3 - "$FIRED" "$SEEN" "$LATER" "$SRV_LINES" <<'PY' && echo "ok: the client sees the missile fly along its path at its speed" || fail "the client's missile does not fly as fired"
import re, sys
f = [float(v) for v in sys.argv[1].split()]
s = [float(v) for v in re.sub("[a-z]+", " ", sys.argv[2]).split()]
l = [float(v) for v in re.sub("[a-z]+", " ", sys.argv[3]).split()]
srv = [[float(v) for v in re.sub("[a-z]+", " ", line[4:]).split()] for line in sys.argv[4].splitlines()]
speed = (l[0] - l[4]) / l[3]
on_path = all(abs(p[i] - f[i]) < 0.05 for p in (s, l) for i in (1, 2))
print("speed %.2f m/s over %.2f s" % (speed, l[3]))
before = [r[1] for r in srv if r[0] <= l[5]]
if len(before) > 1 and before[-1] == max(r[1] for r in srv) and sum(1 for x in before if x == before[-1]) > 1:
    print("the server's missile had stopped at x %.3f before the client's second ended" % before[-1])
sys.exit(0 if on_path and 0.2 < speed < 0.3 and s[0] >= f[0] else 1)
PY
# The server's missile at the time of the client's last look is where the
# client's is: ahead of it by no more than half a second's flight and what
# the client's slow frames lost; behind it by no more than the latency of
# the frame that brought the missile (the client's catch-up) and 0.15 s
# (the catch-up's steps round up to a whole one, the two clocks read to
# 0.01 s) and what the server's slow frames lost (in seconds of flight).
# A loaded server stamps a place a while after its frame made it, so a line
# can read an older place than its time; a line is never ahead of it. The
# server's place at that time is therefore the farthest any of its lines
# since its last slow frame shows, each flown on to that time.
python3 - "$SEEN" "$LATER" "$SRV_LINES" <<'PY' && echo "ok: the client's missile keeps up with the server's" || fail "the client's missile is far from the server's"
import re, sys
latency = float(sys.argv[1].split()[-1]) / 1000
l = [float(v) for v in re.sub("[a-z]+", " ", sys.argv[2]).split()]
srv = [[float(v) for v in re.sub("[a-z]+", " ", line[4:]).split()] for line in sys.argv[3].splitlines()]
before = [r for r in srv if r[0] <= l[5]]
t, x, y, z, lost = before[-1]
steady = [r for r in before if r[4] == lost]
best = max(steady, key=lambda r: r[1] + 0.25 * (l[5] - r[0]))
ahead = (best[1] - l[0]) / 0.25 + (l[5] - best[0])
print("the server's missile is %.2f s of flight ahead of the client's (slow frames: %.2f s on the client, "
      "%.2f s on the server; the client's catch-up latency %.2f s)" % (ahead, l[6], lost, latency))
ok = -latency - 0.15 - lost < ahead < 0.5 + l[6] and abs(z - l[2]) < 0.05
if not ok:
    print("client at %.2f: x %.3f; the server's last lines by then:" % (l[5], l[0]))
    for r in before[-8:]:
        print("  %.2f x %.3f lost %.3f" % (r[0], r[1], r[4]))
    print("the farthest: %.2f x %.3f" % (best[0], best[1]))
sys.exit(0 if ok else 1)
PY
fi

printf 'quit\n' >&3
exec 3>&-
wait "$SERVER"
RC=$?
SERVER=
check_eq "the server ends with code 0" "0" "$RC"
[ "$RC" -eq 0 ] || cat "$TREE/server.out"

[ "$FAILED" -eq 0 ] || { echo "$FAILED checks failed"; exit 1; }
echo "all checks passed"
