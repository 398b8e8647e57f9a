#!/usr/bin/env bash
# Grimhold draws the sample level's hall under a virtual X display at the
# highest shadow level (Shadows = 3 in config.ini), on the render device
# given, lit only by the sample's blinking light (held steady) and a dim
# ambient: the camera looks east at the doorway's north wall. The wall point
# the hanging beam hides from the light shows the ambient level, darker than
# a point beside the shadow that lies further from the light, and lit again
# with R3D.EnableShadows(0).
#   LauncherCubeShadows.sh BUILD DEVICE
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
DEVICE=${2:-2}
for tool in Xvfb xdotool import convert; do
    command -v $tool >/dev/null || { echo "skipped: $tool missing"; exit 77; }
done
make_tree "$BUILD"
# The level's surfaces in the plain grey a missing texture draws.
rm -rf "$TREE/Data/Textures/Levels"
printf 'RenderDevice = %s\nShadows = 3\n' "$DEVICE" >"$TREE/Bin/config.ini"
XVFB=
GAME=
trap 'kill $GAME $XVFB 2>/dev/null; wait_programs || STOP_FAILED=1; rm -rf "$TREE"; [ -z "${STOP_FAILED:-}" ] || exit 1' EXIT
start_virtual_display 751 800 800x600

cat > "$TREE/Data/LScripts/Loader.lua" <<LUA
DoFile("../Data/LScripts/Game.lua")
-- Only the sample's light; the game's other calls into the sample do nothing.
Sample = setmetatable({ WarnOnce = function(self, key, text) print("WARNING " .. text) end },
    { __index = function() return function() end end })
DoFile("../Data/LScripts/Sample/Blinker.lua")
DoFile("../Data/LScripts/Sample/Shadows.lua")
DoFile("../Data/LScripts/Sample/YardShadows.lua")
io.stdout:setvbuf("line")
local step, wait = 0, 0
local function mark(name)
    local f = io.open("$TREE/" .. name)
    if f then f:close() return true end
    return false
end
-- The window pixel of a world point (the frame is 800 x 600).
local function pixel(x, y, z)
    local px, py, pz = CAM.GetPos()
    local fx, fy, fz = CAM.GetForwardVector()
    local rx, ry, rz = CAM.GetRightVector()
    local ux, uy, uz = CAM.GetUpVector()
    local dx, dy, dz = x - px, y - py, z - pz
    local f = dx * fx + dy * fy + dz * fz
    local t = math.tan(math.rad(R3D.GetCameraFOV()) / 2)
    local sx = (dx * rx + dy * ry + dz * rz) / f / t
    local sy = (dx * ux + dy * uy + dz * uz) / f / t
    return math.floor(400 + 400 * sx + 0.5), math.floor(300 - 400 * sy + 0.5)
end
function Game_GC()
    wait = wait + 1
    if step == 0 and wait > 2 then
        print("LOAD " .. tostring(Game:LoadLevel("DM_Sacred")))
        WORLD.AmbientColor(40, 40, 40, 1.0)
        WORLD.SetDirLight(0, 0, -1, 0, 0xFFFFFFFF, 0.0)
        WORLD.SetDirLight(1, 0, -1, 0, 0xFFFFFFFF, 0.0)
        -- The sample's light above the doorway, its blinking stopped.
        Blinker:Spawn(14, 6, 8)
        LIGHT.SetupBlinkParams(Blinker.Id, 1, 1, 0, false, false, 0, 0)
        LIGHT.SetIntensity(Blinker.Id, 1.0)
        CAM.SetPos(11, 4.5, 13)
        CAM.SetAng(90, 0, 0)
        -- The menu's cursor starts in the middle of the window, over the
        -- wall point read below.
        KMENU.ShowMouse(false)
        step, wait = 1, 0
    elseif step == 1 and wait > 15 then
        print(string.format("FORWARD %.2f %.2f %.2f", CAM.GetForwardVector()))
        -- From the light (14, 6, 8) the ray to the wall point (16, 4.5, 13)
        -- crosses the beam (14.8..15.2, 4.5..8, 10.2..10.6) at x = 15; the
        -- one to (16, 1.5, 13) passes below it.
        print(string.format("SHADE %d %d", pixel(16, 4.5, 13)))
        print(string.format("BESIDE %d %d", pixel(16, 1.5, 13)))
        step = 2
    elseif step == 2 and mark("shot1") then
        R3D.EnableShadows(0)
        step, wait = 3, 0
    elseif step == 3 and wait > 10 then
        print("OFF")
        step = 4
    elseif step == 4 and mark("shot2") then
        Exit()
    end
end
LUA

(cd / && exec timeout --foreground "$(time_left)" "$TREE/Bin/Grimhold" >"$TREE/out" 2>&1) &
GAME=$!
level() { # file x y
    convert "$1" -format "%[fx:int(255*p{$2,$3}.g+0.5)]" info: 2>/dev/null
}

wait_for_out BESIDE || { cat "$TREE/out"; echo "FAIL: the level did not load"; exit 1; }
launcher_shot "$TREE/shadowed.png"
touch "$TREE/shot1"
wait_for_out OFF || { cat "$TREE/out"; echo "FAIL: the script did not switch the shadows off"; exit 1; }
launcher_shot "$TREE/unshadowed.png"
touch "$TREE/shot2"
wait_for_end "$GAME"
wait "$GAME"
RC=$?
GAME=
OUT=$(cat "$TREE/out")
[ -n "${KEEP_SHOTS:-}" ] && cp "$TREE"/*.png "$KEEP_SHOTS"/

read -r _ FX _ <<<"$(grep '^FORWARD' "$TREE/out")"
read -r _ SX SY <<<"$(grep '^SHADE' "$TREE/out")"
read -r _ BX BY <<<"$(grep '^BESIDE' "$TREE/out")"
SHADE_ON=$(level "$TREE/shadowed.png" "$SX" "$SY")
BESIDE_ON=$(level "$TREE/shadowed.png" "$BX" "$BY")
SHADE_OFF=$(level "$TREE/unshadowed.png" "$SX" "$SY")
# Albedo 128 under the ambient 40 alone.
AMB=$((128 * 40 / 255))
near() { [ -n "$1" ] && [ "$1" -ge $(($2 - $3)) ] && [ "$1" -le $(($2 + $3)) ]; }
above() { [ -n "$1" ] && [ -n "$2" ] && [ "$1" -ge $(($2 + $3)) ]; }

check_contains "the sample level loads" "$OUT" "LOAD true"
check_eq "the game ends through the script" "0" "$RC"
case "$FX" in 0.9* | 1.0*) echo "ok: the camera looks east" ;; *) fail "the camera looks along x = $FX, not east" ;; esac
near "$SHADE_ON" $AMB 6 && echo "ok: the wall behind the beam shows the ambient $SHADE_ON (about $AMB)" ||
    fail "wall behind the beam at ($SX, $SY) shows $SHADE_ON, expected about $AMB"
above "$BESIDE_ON" "$SHADE_ON" 6 && echo "ok: the wall beside the shadow is lit ($BESIDE_ON over $SHADE_ON)" ||
    fail "wall beside the shadow at ($BX, $BY) shows $BESIDE_ON, not above the shadow's $SHADE_ON"
above "$SHADE_OFF" "$SHADE_ON" 6 && echo "ok: with shadows off the same wall is lit ($SHADE_OFF)" ||
    fail "wall with shadows off shows $SHADE_OFF, not above the shadow's $SHADE_ON"
[ "$FAILED" -eq 0 ] || echo "$OUT"
[ "$FAILED" -eq 0 ] || { echo "$FAILED checks failed"; exit 1; }
echo "all checks passed"
