#!/usr/bin/env bash
# Grimhold in the local game on the sample level: a pawn driven by a script
# through PLAYER.ExecAction walks from the hall through the doorway (the
# portal) into the yard, up and down the yard's stairs, climbs the ladder onto the
# balcony and stops at the balcony's walls.
#   PawnWalk.sh BUILD
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
make_tree "$BUILD"
trap 'rm -rf "$TREE"' EXIT
export XDG_RUNTIME_DIR="$TREE/run"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy LIBGL_ALWAYS_SOFTWARE=1
# Nothing here is looked at: a small frame keeps the software rasteriser's
# frames short, so that a loaded machine still runs the route in time.
printf 'Resolution = "320X240"\n' > "$TREE/Bin/config.ini"

# The route: waypoints walked with the forward key, then the climb, then
# the two walls; each leg ends on arrival or after its time.
cat > "$TREE/Data/LScripts/Loader.lua" <<'LUA'
DoFile("../Data/LScripts/Game.lua")
io.stdout:setvbuf("line")
local tick = Game_Tick
local pawn, leg, time, legTime, top, onTop = nil, 1, 0, 0, 0, 100
local function say(text) print(text) end
local function norm(x, y, z)
    local l = math.sqrt(x * x + y * y + z * z)
    return x / l, y / l, z / l
end
local function act(bits, lx, ly, lz)
    ENTITY.PO_SetAction(pawn, bits, 0)
    -- The side vector is look x up.
    PLAYER.ExecAction(pawn, 0, lx, ly, lz, -lz, 0, lx)
end
local function walkTo(x, z, fx, fy, fz)
    local dx, dz = x - fx, z - fz
    if math.sqrt(dx * dx + dz * dz) < 0.3 then return true end
    local lx, _, lz = norm(dx, 0, dz)
    act(2, lx, 0, lz)
end
local legs
legs = {
    function(fx, fy, fz) act(0, 1, 0, 0); return legTime > 1 end,
    function(fx, fy, fz) return walkTo(17.5, 8, fx, fy, fz) end,
    function(fx, fy, fz)
        if fx > 16.5 and not legs.door then
            legs.door = true
            say(string.format("door passed at z %.2f y %.2f", fz, fy))
        end
        top = math.max(top, fy)
        -- Where the feet stand once past the stairs: the pawn runs off
        -- their top and lands about where the ladder is, so the leg waits
        -- for it to stand on the floor (how far it flies depends on the
        -- frames' times).
        local landed = fx > 26.5 and ENTITY.PO_IsOnFloor(pawn)
        if landed then onTop = math.min(onTop, fy) end
        return walkTo(29.8, 8.2, fx, fy, fz) and landed
    end,
    function(fx, fy, fz)
        if not legs.stairs then
            legs.stairs = true
            say(string.format("stairs highest %.2f after %.2f", top, onTop))
        end
        act(2, norm(0, 0.9, 0.44))
        if legTime > 0.5 and not legs.climbing then
            legs.climbing = true
            local onLadder = ENTITY.PO_IsOnLadder(pawn)
            say("on ladder " .. tostring(onLadder) .. string.format(" y %.2f", fy))
        end
        return fz > 9.6 and fy > 4.3
    end,
    function(fx, fy, fz) act(2, 0, 0, 1); return legTime > 4 end,
    function(fx, fy, fz)
        if not legs.north then
            legs.north = true
            say(string.format("north wall x %.2f y %.2f z %.2f", fx, fy, fz))
        end
        act(2, 1, 0, 0)
        return legTime > 3
    end,
    function(fx, fy, fz)
        say(string.format("east wall x %.2f y %.2f z %.2f", fx, fy, fz))
        act(0, 1, 0, 0)
        return true
    end,
}
function Game_Tick(dt)
    tick(dt)
    time = time + dt
    if not pawn then
        -- A loaded machine's slow frames take longer steps (up to 1/11 s)
        -- instead of slowing the game down, so that the route fits in the
        -- test's time.
        WORLD.SetSlowdownProtection(false)
        if not Game:LoadLevel("DM_Sacred") then say("no level") Exit() return end
        pawn = ENTITY.Create(0)
        WORLD.AddEntity(pawn)
        ENTITY.SetPosition(pawn, 4, 0.05, 9.5)
        ENTITY.PO_Create(pawn, 100, 1)
        say("pawn " .. tostring(ENTITY.PO_Exist(pawn)))
        return
    end
    legTime = legTime + dt
    local fx, fy, fz = ENTITY.PO_GetPawnFloorPos(pawn)
    if os.getenv("PAWN_TRACE") then
        print(string.format("leg %d t %.2f at %.2f %.2f %.2f", leg, legTime, fx, fy, fz))
    end
    if legs[leg](fx, fy, fz) then
        leg, legTime = leg + 1, 0
        if not legs[leg] then say("route done") Exit() end
    elseif legTime > 15 then
        say(string.format("leg %d did not end; at %.2f %.2f %.2f", leg, fx, fy, fz))
        Exit()
    end
end
LUA

(cd / && timeout --foreground "$(time_left)" "$TREE/Bin/Grimhold" +map DM_Sacred >"$TREE/out" 2>&1)
RC=$?
# PAWN_KEEP=file keeps the launcher's output (with PAWN_TRACE=1, every
# frame's position).
[ -z "${PAWN_KEEP:-}" ] || cp "$TREE/out" "$PAWN_KEEP"
OUT=$(cat "$TREE/out")
num() { printf '%s\n' "$OUT" | grep "^$1" | head -1 | awk -v k="$2" '{ for (i = 1; i < NF; i++) if ($i == k) print $(i + 1) }'; }
within() { awk -v v="$1" -v lo="$2" -v hi="$3" 'BEGIN { exit !(v != "" && v >= lo && v <= hi) }'; }

check_eq "the launcher ends through the script" "0" "$RC"
check_contains "the pawn is made" "$OUT" "pawn true"
Z=$(num "door passed" z)
within "$Z" 6.4 9.6 && echo "ok: the pawn walked through the doorway into the yard (z $Z)" ||
    fail "the pawn did not pass the doorway (z '$Z')"
HIGH=$(num "stairs highest" highest); AFTER=$(num "stairs highest" after)
within "$HIGH" 1.25 2.0 && echo "ok: it walked up the stairs over their top at 1.25 ($HIGH)" ||
    fail "it did not walk up the stairs, or they threw it up ($HIGH)"
within "$AFTER" -0.1 0.15 && echo "ok: and down them to the floor ($AFTER)" || fail "it is not back on the floor ($AFTER)"
check_contains "it holds the ladder" "$OUT" "on ladder true"
Y=$(num "north wall" y); ZN=$(num "north wall" z)
within "$Y" 4.3 4.8 && echo "ok: it climbed the ladder onto the balcony (y $Y)" || fail "it is not on the balcony (y '$Y')"
within "$ZN" 15.0 15.95 && echo "ok: it stopped at the north wall (z $ZN)" || fail "it did not stop at the north wall (z '$ZN')"
XE=$(num "east wall" x); YE=$(num "east wall" y)
within "$XE" 31.0 31.95 && echo "ok: it stopped at the east wall (x $XE)" || fail "it did not stop at the east wall (x '$XE')"
within "$YE" 4.3 4.8 && echo "ok: still on the balcony ($YE)" || fail "it fell off the balcony ($YE)"
check_contains "the route ends" "$OUT" "route done"
[ "$FAILED" -eq 0 ] || { echo "$OUT" | tail -40; exit 1; }
echo "all checks passed"
