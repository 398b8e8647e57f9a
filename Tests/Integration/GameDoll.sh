#!/usr/bin/env bash
# A ragdoll dropped in front of the player in the sample game (the console's
# "dropdoll", which the G key's binding runs too): it appears on the view's
# heading about two metres ahead, falls and comes to lie on the floor; with
# a wall close ahead it is put short of the wall; at most eight lie about.
#   GameDoll.sh BUILD
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
make_tree "$BUILD"
trap 'rm -rf "$TREE"' EXIT
export XDG_RUNTIME_DIR="$TREE/run"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy

# Each step runs a few frames after the one before. DOLL lines give the
# newest doll's root joint against the camera: metres ahead on the view's
# heading, metres to the side, and its height; WALL lines its x.
cat >> "$TREE/Data/LScripts/Loader.lua" <<'LUA'
io.stdout:setvbuf("line")
local function Report(tag)
    local id = Doll.Dropped[table.getn(Doll.Dropped)]
    if not id then return print(tag .. " none") end
    local cx, _, cz = CAM.GetPos()
    local fx, _, fz = CAM.GetForwardVector()
    local l = math.sqrt(fx * fx + fz * fz)
    fx, fz = fx / l, fz / l
    local x, y, z = MDL.GetJointPos(id, 0)
    local dx, dz = x - cx, z - cz
    print(string.format("%s ahead %.2f side %.2f y %.2f x %.2f ragdoll %s count %d", tag,
                        dx * fx + dz * fz, dx * fz - dz * fx, y, x, tostring(MDL.IsRagdoll(id)),
                        table.getn(Doll.Dropped)))
end
local wait = function() end
local steps = {
    function() Player:PutAt(Sample.Spawn.x, 0, Sample.Spawn.z, Sample.Spawn.yaw) end,
    "dropdoll", function() Report("DROPPED") end,
    wait, wait, wait, wait, wait, wait, wait, wait, wait, wait, wait, wait,
    function() Report("LYING") end,
    -- A metre and a bit from the hall's west wall (x = 0), facing it.
    function() Player:PutAt(1.2, 0, Sample.Spawn.z, Sample.Spawn.yaw + 180) end,
    "dropdoll", function() Report("WALL") end,
    "dropdoll", "dropdoll", "dropdoll", "dropdoll", "dropdoll", "dropdoll", "dropdoll",
    function()
        local alive = 0
        for _, id in ipairs(Doll.Dropped) do if ENTITY.Exist(id) then alive = alive + 1 end end
        print("DOLLS " .. alive .. " made 9")
    end,
}
local frame, at = 0, 1
function Game_GC()
    if not Player:Exists() then return end
    frame = frame + 1
    if frame % 5 ~= 0 then return end
    local s = steps[at]
    if not s then return Exit() end
    at = at + 1
    if type(s) == "function" then s() else print("> " .. s) Hud_OnConsoleCommand(s) end
end
LUA
(cd / && timeout --foreground "$(time_left)" "$TREE/Bin/Grimhold" +map DM_Sacred) >"$TREE/out" 2>&1
RC=$?
OUT=$(cat "$TREE/out")
field() { sed -n "s/.* $1 \([^ ]*\).*/\1/p" <<<"$2" | head -1; }
within() { awk -v v="$1" -v lo="$2" -v hi="$3" 'BEGIN { exit !(v >= lo && v <= hi) }'; }
check_eq "the launcher ends through Exit" "0" "$RC"
check_contains "the command answers with the doll" "$OUT" "ragdoll true"
D=$(grep "^DROPPED" <<<"$OUT")
L=$(grep "^LYING" <<<"$OUT")
W=$(grep "^WALL" <<<"$OUT")
N=$(grep "^DOLLS" <<<"$OUT")
check_eq "a ragdoll drives the doll" "true" "$(field ragdoll "$D")"
within "$(field ahead "$D")" 1.5 2.5 && within "$(field side "$D")" -0.3 0.3 &&
    echo "ok: the doll appears two metres ahead on the view ($D)" || fail "the doll is not in front of the player ($D)"
awk -v a="$(field y "$D")" -v b="$(field y "$L")" 'BEGIN { exit !(b < a - 0.3 && b > -0.3) }' &&
    echo "ok: the doll falls and lies on the floor ($D -> $L)" || fail "the doll did not fall onto the floor ($D -> $L)"
within "$(field x "$W")" 0.2 1.2 && within "$(field ahead "$W")" 0 1.0 &&
    echo "ok: with a wall ahead the doll is put short of it ($W)" || fail "the doll went into the wall ($W)"
check_contains "at most eight dolls lie about" "$N" "DOLLS 8 made 9"
case "$OUT" in *"Script Error"*) fail "a step ran into a script error" ;; *) echo "ok: no script error" ;; esac
[ "$FAILED" -eq 0 ] || echo "$OUT" | tail -40
[ "$FAILED" -eq 0 ] || { echo "$FAILED checks failed"; exit 1; }
echo "all checks passed"
