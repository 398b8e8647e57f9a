#!/usr/bin/env bash
# GHServer on the sample level, two bodies a script makes:
# - the sample model given a body with ENTITY.PO_Create and no size gets a
#   ball of its bounds: its radius reaches from the bounds' centre down to
#   their bottom, its centre stands under the model's "root" joint, and the
#   model comes to rest on the floor by the bottom of its bounds;
# - a grenade thrown down into the yard's pond (a water surface 1 cm over
#   the floor) at 40 m/s, faster than a step can hold, goes through the
#   water and bounces off the floor under it: no collision of it names the
#   water.
# The test's hooks live in the copied tree's Loader.lua only.
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
make_tree "$BUILD"
SERVER=
trap '[ -n "$SERVER" ] && kill "$SERVER" 2>/dev/null; wait_programs || STOP_FAILED=1; rm -rf "$TREE"; [ -z "${STOP_FAILED:-}" ] || exit 1' EXIT
PORT=$(free_port)
printf 'ServerPort = %s\n' "$PORT" > "$TREE/Bin/config.ini"

cat >> "$TREE/Data/LScripts/Loader.lua" <<'LUA'
local console = Hud_OnConsoleCommand
local bounded, grenade
local names = {}
local hits = {}
local function Body(id)
    return PHYSICS.GetHavokBodyPosition(ENTITY.PO_GetPhysicsBody(id))
end
-- A model given a body of its bounds, where it stands and its root joint.
local function Bounded(name, x, y, z)
    local id = ENTITY.Create(4, "sample_chain", name)
    WORLD.AddEntity(id)
    ENTITY.SetPosition(id, x, y, z)
    local rx, ry, rz = MDL.GetJointPos(id, MDL.GetJointIndex(id, "root"))
    ENTITY.PO_Create(id, 1)
    local bx, by, bz = Body(id)
    local ex, ey, ez = ENTITY.GetPosition(id)
    DSConsole_AddMessage(string.format(
        "bounds %s exist %s radius %.3f body %.3f %.3f %.3f at %.3f %.3f %.3f root %.3f %.3f %.3f",
        name, tostring(ENTITY.PO_Exist(id)), ENTITY.PO_GetMaxSphereRay(id), bx, by, bz, ex, ey, ez, rx, ry, rz))
    return id
end
function Hud_OnConsoleCommand(text)
    if text == "bounds" then
        bounded = Bounded("bounded", 4, 1, 10)
        return
    elseif text == "rested" then
        local _, by = Body(bounded)
        local _, ey = ENTITY.GetPosition(bounded)
        DSConsole_AddMessage(string.format("rested body %.3f at %.3f", by, ey))
        return
    elseif text == "throw" then
        for id, name in pairs(WORLD.GetEntityList(1)) do names[id] = name end
        grenade = ENTITY.Create(4, "sample_chain", "grenade")
        WORLD.AddEntity(grenade)
        ENTITY.SetPosition(grenade, 26, 2.1, 3)
        ENTITY.PO_Create(grenade, 1, 0.1)
        ENTITY.PO_SetGrenade(grenade)
        ENTITY.EnableCollisions(grenade)
        ENTITY.SetVelocity(grenade, 0, -40, 0)
        DSConsole_AddMessage("thrown")
        return
    elseif text == "hits" then
        DSConsole_AddMessage("hits [" .. table.concat(hits, " ") .. "]")
        return
    end
    return console(text)
end
local getMsg = Game_GetMsg
function Game_GetMsg(event, a, ...)
    if event == "COLLISION_WITH_OTHER_ENTITY" and grenade and a == grenade then
        local _, hy, _, _, _, _, other = ...
        table.insert(hits, string.format("%s@%.3f", names[other] or tostring(other), hy))
    end
    return getMsg(event, a, ...)
end
LUA

server_start
server_wait "Serving DM_Sacred" || fail "the server did not start"

# ---------------------------------------------------------------- a body of the bounds
server_send bounds
server_wait '^bounds bounded '
B=$(grep '^bounds bounded ' "$TREE/server.out" | head -1)
check_contains "the model without a size gets a body" "$B" "exist true"
# Fields: 6 radius, 8-10 body, 12-14 the model's place, 16-18 root. The
# sample model's bounds reach from 0.05 to 2.95 above its place: a ball of
# radius 1.45 whose centre is 1.5 above the place.
printf '%s\n' "$B" | awk '{ exit !($6 > 1.445 && $6 < 1.455) }' &&
    echo "ok: its radius reaches from the bounds' centre to their bottom" ||
    fail "the body is not the size of the bounds: [$B]"
printf '%s\n' "$B" | awk '{ d = $8 - $16; e = $10 - $18; f = $9 - $13 - 1.5; exit !(d * d + e * e < 4e-6 && f * f < 4e-6) }' &&
    echo "ok: its centre is at the bounds' centre's height, under the root joint" ||
    fail "the body is not where the bounds are: [$B]"
# Dropped from 1 m, it has come to rest long before another 2 s of frames.
server_wait_frames 120 || fail "the frames do not go on"
REST1=$(server_ask rested '^rested ')
server_wait_frames 30 || fail "the frames do not go on"
REST=$(server_ask rested '^rested ')
check_eq "the model lies still" "$REST1" "$REST"
# The floor's top is at 0; its surface and the ball keep a few centimetres
# of collision margin between them. Fields: 3 the body, 5 the model's place.
printf '%s\n' "$REST" | awk '{ b = $3 - 1.45; m = $5 + 0.05; exit !(b > -0.01 && b < 0.1 && m > -0.01 && m < 0.1) }' &&
    echo "ok: it rests on the floor by the bottom of its bounds ($REST)" ||
    fail "the model does not rest by its bounds' bottom: [$REST]"

# ---------------------------------------------------------------- a grenade into the pond
server_send throw
server_wait '^thrown'
HITS=
for _ in $(seq 1 100); do
    HITS=$(server_ask hits '^hits ')
    case "$HITS" in *floor*) break ;; "") break ;; esac
    sleep 0.1
done
server_wait_frames 30 || fail "the frames do not go on"
HITS=$(server_ask hits '^hits ')
server_stop
check_eq "the server ends with code 0" "0" "$SERVER_RC"
check_contains "the grenade bounces off the floor under the pond" "$HITS" "floor@"
case "$HITS" in
    *pond_water*) fail "the grenade bounced off the water: $HITS" ;;
    *) echo "ok: no collision of the grenade names the water ($HITS)" ;;
esac

[ "$FAILED" -eq 0 ] || { cat "$TREE/stderr"; exit 1; }
