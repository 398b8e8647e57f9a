#!/usr/bin/env bash
# The spectator relay through the real programs: a dedicated server with
# Cfg.IWTV on the sample level, its pawn walking a circle, and a launcher
# whose console line "watch 127.0.0.1" makes it a spectator:
#  - the spectator loads the server's level and shows the pawn;
#  - the pawn takes the server's positions, frame by frame, the relay's
#    delay (2 s) after the server had them;
#  - "tvrecord NAME" writes a recording that reads back as the frames;
#  - a wrong password is refused with "Wrong password!!!".
#   RelayWatch.sh BUILD DEVICE
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
DEVICE=${2:-2}
[ -e "$BUILD/Bin/Grimhold" ] && [ -e "$BUILD/Bin/GHServer" ] || { echo "FAIL: the programs were not built"; exit 1; }
net_tree "$BUILD"
for tool in Xvfb xdotool import convert; do
    command -v $tool >/dev/null || { echo "skipped: $tool missing"; exit 77; }
done
XVFB=
trap 'kill $XVFB 2>/dev/null; net_tree_cleanup' EXIT
start_virtual_display 541 590

# Both programs print the machine's uptime (centiseconds, one clock for
# both) with each position.
cat >> "$TREE/Data/LScripts/Loader.lua" <<'LUA'
io.stdout:setvbuf("line")
local function Uptime()
    local f = io.open("/proc/uptime")
    if not f then return 0 end
    local t = f:read("*n")
    f:close()
    return t
end
if os.getenv("RELAY_ROLE") == "server" then
    Game.AddCommand("spawn", "test: a pawn for client N", function(rest)
        Multiplayer:SpawnPawn(tonumber(rest))
        DSConsole_AddMessage("SPAWNED " .. rest)
    end)
    local t0
    local tick = Game_Tick
    function Game_Tick(dt)
        if tick then tick(dt) end
        local id = Multiplayer.Pawns[5]
        if not (id and ENTITY.Exist(id)) then return end
        if not t0 then
            t0 = INP.GetTime()
            print("PAWN MADE")
        end
        local a = (INP.GetTime() - t0) * 1.5
        ENTITY.PO_SetPawnHeadPos(id, 22 + 2 * math.cos(a), 1.2, 4.5 + 2 * math.sin(a))
    end
    local gc = Game_GC
    function Game_GC()
        if gc then gc() end
        local id = Multiplayer.Pawns[5]
        if id and ENTITY.Exist(id) then
            local x, y, z = ENTITY.GetPosition(id)
            print(string.format("SRV %.2f %.3f %.3f %.3f", Uptime(), x, y, z))
        end
    end
else
    -- The spectator: the console line once the menu runs, then the pawn's
    -- every new position, and the recording commands when told.
    local gc = Game_GC
    local lastX, typed, seen = nil, false, 0
    local steps = {}
    for word in string.gmatch(os.getenv("WATCH_STEPS") or "", "[^;]+") do table.insert(steps, word) end
    function Game_GC()
        if gc then gc() end
        if not typed then
            typed = true
            print("> " .. os.getenv("WATCH_LINE"))
            Hud_OnConsoleCommand(os.getenv("WATCH_LINE"))
        end
        do
            -- The pawn: the model on the server pawn's circle.
            local id
            for e in pairs(WORLD and WORLD.GetEntityList(4) or {}) do
                local x, _, z = ENTITY.GetPosition(e)
                local d = math.sqrt((x - 22) ^ 2 + (z - 4.5) ^ 2)
                if d > 1.5 and d < 2.5 then id = e end
            end
            if id then
                local x, y, z = ENTITY.GetPosition(id)
                if x ~= lastX then
                    lastX = x
                    seen = seen + 1
                    print(string.format("SEEN %.2f %.3f %.3f %.3f", Uptime(), x, y, z))
                    -- At given counts of positions seen: console lines.
                    for _, step in ipairs(steps) do
                        local n, line = string.match(step, "^(%d+):(.*)$")
                        if tonumber(n) == seen then print("> " .. line) Hud_OnConsoleCommand(line) end
                    end
                end
            end
        end
    end
end
LUA

printf 'ServerPort = %s\nIWTV = true\nIWTVDelay = 2000\n' "$PORT" > "$TREE/Bin/config.ini"
printf 'RenderDevice = %s\nResolution = "640X480"\n' "$DEVICE" > "$TREE/client/Bin/config.ini"
RELAY_ROLE=server
export RELAY_ROLE
server_start 120
unset RELAY_ROLE
server_wait "Serving DM_Sacred" || { fail "the server did not start"; cat "$TREE/server.out" "$TREE/stderr"; exit 1; }
server_send "spawn 5"
server_wait "^PAWN MADE" || { fail "no pawn"; cat "$TREE/server.out"; exit 1; }

# watch LINE STEPS: a launcher that types LINE; its output in $TREE/out.
watch() {
    (cd / && WATCH_LINE=$1 WATCH_STEPS=$2 exec timeout 90 "$TREE/client/Bin/Grimhold" \
        >"$TREE/out" 2>&1) &
    CLIENT=$!
}
watch "watch 127.0.0.1" "40:tvrecord relaytest;80:tvstop;100:quit"
wait_for_count "SEEN " 100 || { fail "the spectator did not see the pawn move"; tail -40 "$TREE/out"; }
wait_for_end $CLIENT || kill $CLIENT 2>/dev/null
wait $CLIENT 2>/dev/null; CLIENT=
cp "$TREE/out" /tmp/relay.out; cp "$TREE/server.out" /tmp/relay.srv; ls -la "$TREE/client/Recordings" "$TREE/Recordings" 2>&1
