#!/usr/bin/env bash
# A server's movement rules reach its clients: GHServer on the sample level
# with the multiplayer walk speed doubled in its Tweak.lua and its physics
# step rate changed by WORLD.SetPhysicsFPS; a headless launcher with the
# stock files joins and walks forward for 3 s, turning as it goes (a circle
# in the open yard, so that no wall ends the walk early). The position the
# client predicts when it lets go of the key and the server's after the
# same action agree within the prediction tests' 0.25 m. A second client
# that plays by its own Tweak.lua instead (it applies it again once the
# world is synchronised, and keeps its own prediction between the server's
# rare corrections) predicts its walk at its own speed, well off the
# server's. (Not its end point: after six whole laps both pawns are back
# near the start, a frame's jitter apart whatever their speeds.)
#   NetRules.sh BUILD
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
[ -e "$BUILD/Bin/Grimhold" ] && [ -e "$BUILD/Bin/Lumen10.so" ] || { echo "FAIL: the launcher and its render device were not built"; exit 1; }
net_tree "$BUILD"
# The client gets the stock data of its own.
rm "$TREE/client/Data" && cp -r "$TREE/Data" "$TREE/client/Data"
grep -q "MultiPlayerMove = { PlayerSpeed = 9.0," "$TREE/Data/LScripts/Main/Tweak.lua" ||
    { echo "FAIL: the stock Tweak.lua no longer sets MultiPlayerMove's PlayerSpeed to 9"; exit 1; }
sed -i 's/MultiPlayerMove = { PlayerSpeed = 9.0,/MultiPlayerMove = { PlayerSpeed = 18.0,/' "$TREE/Data/LScripts/Main/Tweak.lua"

# The server: its step rate goes to 60 once its level is in; it tells the
# speed of each client's pawn over the middle of its walk, from the actions
# as they are applied, and where the pawn stood after its last walking
# action.
{ lua_uptime; cat <<'LUA'
local load = Game.LoadLevel
function Game:LoadLevel(...)
    local r = load(self, ...)
    WORLD.SetPhysicsFPS(60)
    DSConsole_AddMessage("SERVER RATE 60")
    return r
end
local setup = CPlayer_SetupAction
local walks = {}
function CPlayer_SetupAction(client, buttons, yaw, pitch)
    setup(client, buttons, yaw, pitch)
    local id = Multiplayer.Pawns[client]
    if not (id and ENTITY.Exist(id)) then return end
    local x, y, z = ENTITY.PO_GetPawnFloorPos(id)
    local w = walks[client]
    if math.floor(buttons / 2) % 2 == 1 then
        local now = Uptime()
        if not w then w = { start = now, path = 0, from = nil } walks[client] = w end
        local t = now - w.start
        if t >= 0.5 and t <= 2.5 then
            if w.last and w.from then w.path = w.path + math.sqrt((x - w.last[1]) ^ 2 + (z - w.last[3]) ^ 2) end
            w.from = w.from or now
            w.to = now
        end
        w.last = { x, y, z }
    elseif w and not w.told then
        w.told = true
        DSConsole_AddMessage(string.format("SERVER RELEASE %d AT %.3f %.3f %.3f SPEED %.2f", client, w.last[1],
                                           w.last[2], w.last[3], w.path / math.max(0.001, (w.to or 0) - (w.from or 0))))
        walks[client] = nil
    end
end
LUA
} >> "$TREE/Data/LScripts/Loader.lua"

# The client: a second after its pawn arrives it holds
# forward for 3 s while turning at 720 degrees a second; it tells the
# speed of its predicted pawn over the middle of the walk and where the
# pawn stood when the key was let go. With GH_OWN_TWEAKS set it plays by
# its own Tweak.lua once the world is synchronised.
{ lua_uptime; cat <<'LUA'
if os.getenv("GH_OWN_TWEAKS") then
    -- The server sends this client's own pawn only every 1000th frame: in
    -- between the client keeps its prediction, which shows its own rules.
    Cfg.NetcodeLocalPlayerSynchroEveryNFrames = 1000
    local synced = Game.AfterWorldSynchronization
    function Game:AfterWorldSynchronization(...)
        if synced then synced(self, ...) end
        WORLD.ApplyTweaks()
        print("CLIENT OWN TWEAKS")
        io.stdout:flush()
    end
end
local pawnSince, walkStart, base, sign, released, last, path, from, to
local tick = Multiplayer.ClientTick
function Multiplayer:ClientTick(dt)
    local id = self.Pawns[NET.GetClientID()]
    local now = Uptime()
    if id and ENTITY.Exist(id) then pawnSince = pawnSince or now end
    if pawnSince and not walkStart and now - pawnSince > 1 then
        -- The circle's centre lies 1.43 m from the start towards the
        -- yard's middle (20.5, 3.5), so the whole circle stays clear of the
        -- walls and the pond wherever the pawn spawned; the walk starts
        -- across that line and turns towards the centre. A yaw's forward
        -- vector is f0 cos(yaw) + f90 sin(yaw).
        walkStart, path = now, 0
        local x, _, z = ENTITY.PO_GetPawnFloorPos(id)
        local ux, uz = 20.5 - x, 3.5 - z
        if ux * ux + uz * uz < 0.01 then ux, uz = 1, 0 end
        CAM.SetAng(0, 0, 0)
        local ax, _, az = CAM.GetForwardVector()
        CAM.SetAng(90, 0, 0)
        local bx, _, bz = CAM.GetForwardVector()
        local toCentre = math.deg(math.atan2(ux * bx + uz * bz, ux * ax + uz * az))
        base, sign = toCentre - 90, 1
        print(string.format("CLIENT WALKS FROM %.2f %.2f", x, z))
        io.stdout:flush()
    end
    if walkStart and not released then
        local t = now - walkStart
        local x, y, z = ENTITY.PO_GetPawnFloorPos(id)
        if t < 3 then
            Player.Yaw = (base + sign * 720 * t) % 360
            INP.SetAction(2)
            if t >= 0.5 and t <= 2.5 then
                if last and from then path = path + math.sqrt((x - last[1]) ^ 2 + (z - last[3]) ^ 2) end
                from = from or now
                to = now
            end
            last = { x, y, z }
        else
            released = true
            INP.RemoveAction(2)
            print(string.format("CLIENT RELEASE AT %.3f %.3f %.3f SPEED %.2f", x, y, z,
                                path / math.max(0.001, (to or 0) - (from or 0))))
            io.stdout:flush()
        end
    end
    tick(self, dt)
end
LUA
} >> "$TREE/client/Data/LScripts/Loader.lua"

printf 'ServerPort = %s\n' "$PORT" > "$TREE/Bin/config.ini"
server_start
server_wait "Serving DM_Sacred" && echo "ok: the server serves the sample level" ||
    { fail "the server did not start"; cat "$TREE/server.out"; exit 1; }
server_wait "SERVER RATE 60" || fail "the server's step rate was not set"

# walk NAME [env]: one client joins, walks and leaves; sets CLIENT_LINE and
# SERVER_LINE.
walk() {
    local name=$1 n
    shift
    n=$(server_count "^SERVER RELEASE")
    (cd / && exec env "$@" timeout --foreground "$(time_left)" "$TREE/client/Bin/Grimhold" +connect "127.0.0.1:$PORT" \
        >"$TREE/$name.out" 2>&1) &
    CLIENT=$!
    wait_for "$TREE/$name.out" "Playing DM_Sacred" 60 || { fail "$name: the client did not reach play"; cat "$TREE/$name.out"; }
    wait_for "$TREE/$name.out" "CLIENT RELEASE" 60 || { fail "$name: the client did not walk"; cat "$TREE/$name.out"; }
    server_wait "^SERVER RELEASE" $((n + 1)) || fail "$name: the server did not see the walk end"
    CLIENT_LINE=$(grep "^CLIENT RELEASE" "$TREE/$name.out" | tail -1)
    SERVER_LINE=$(grep "^SERVER RELEASE" "$TREE/server.out" | tail -1)
    kill "$CLIENT" 2>/dev/null
    wait "$CLIENT" 2>/dev/null
    CLIENT=
    echo "$name: $CLIENT_LINE / $SERVER_LINE"
}
# compare CLIENT_LINE SERVER_LINE: "error speed-client speed-server".
compare() {
    python3 - "$1" "$2" <<'PY'
import sys
c = sys.argv[1].split()
s = sys.argv[2].split()
cp = [float(v) for v in c[3:6]]
sp = [float(v) for v in s[4:7]]
print("%.3f %s %s" % (max(abs(cp[i] - sp[i]) for i in range(3)), c[7], s[8]))
PY
}

walk served
read -r ERR CSPEED SSPEED <<<"$(compare "$CLIENT_LINE" "$SERVER_LINE")"
python3 -c "import sys; sys.exit(0 if $ERR < 0.25 else 1)" &&
    echo "ok: the client's prediction and the server agree at the walk's end (off by $ERR m; the server's pawn walked at $SSPEED m/s)" ||
    fail "the client's prediction is $ERR m from the server's pawn at the walk's end"
grep -q "^WARNING" "$TREE/served.out" && fail "the client warned of the server's rules: $(grep '^WARNING' "$TREE/served.out")"

walk own GH_OWN_TWEAKS=1
grep -q "CLIENT OWN TWEAKS" "$TREE/own.out" || fail "the second client did not take its own tweaks"
read -r ERR2 CSPEED2 SSPEED2 <<<"$(compare "$CLIENT_LINE" "$SERVER_LINE")"
python3 -c "import sys; sys.exit(0 if abs($CSPEED2 - $SSPEED2) > 0.2 * $SSPEED2 else 1)" &&
    echo "ok: by its own Tweak.lua a client's prediction misses the server's pawn (it predicted $CSPEED2 m/s, the server walked $SSPEED2 m/s; $ERR2 m apart at the end)" ||
    fail "by its own Tweak.lua the client still predicts the server's walk ($CSPEED2 m/s against $SSPEED2 m/s; $ERR2 m apart at the end)"

server_stop
case "$OUT$(cat "$TREE/served.out" "$TREE/own.out")" in *"Script Error"*) fail "a script error" ;; *) echo "ok: no script error" ;; esac
[ "$FAILED" -eq 0 ] || { cat "$TREE/server.out" "$TREE/served.out" "$TREE/own.out"; echo "$FAILED checks failed"; exit 1; }
echo "all checks passed"
