#!/usr/bin/env bash
# Grimhold with the sample scripts as they ship, headless: loading the level
# takes the second-generation walk map without the old format's warning;
# "wpt" prints its counts and the waypoint nearest the player; "path 21 0 13"
# prints the route from the player to the yard's waypoint and its length; a
# pawn led by a path follower walks from the hall through the doorway to the
# yard's waypoint (21, 0, 13), and a save made on the way and loaded at once
# keeps the follower's handle and the walk goes on to the end.
#   WalkMapLauncher.sh BUILD
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
make_tree "$BUILD"
trap 'rm -rf "$TREE"' EXIT
export XDG_RUNTIME_DIR="$TREE/run"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy LIBGL_ALWAYS_SOFTWARE=1 ALSOFT_DRIVERS=null
printf 'Resolution = "320X240"\n' > "$TREE/Bin/config.ini"

# The console commands, typed as the console hands them to the scripts:
# wpt and path once the player stands, then the walk (the player stepped
# aside out of the walker's way), a save once the walker is in the hall's
# middle, its load on the next frame, and the end once the walk has ended.
cat >> "$TREE/Data/LScripts/Loader.lua" <<'LUA'
io.stdout:setvbuf("line")
WORLD.SetSlowdownProtection(false)
local step = 0
local tick = Sample.Tick
function Sample:Tick(dt)
    tick(self, dt)
    if step == 0 and Player:Exists() then
        step = 1
        Hud_OnConsoleCommand("wpt")
        Hud_OnConsoleCommand("path 21 0 13")
        Player:PutAt(3, 0, 3, 90)
        Hud_OnConsoleCommand("pathwalk")
    elseif step == 1 and Waypoints.Walker then
        local x = ENTITY.PO_GetPawnFloorPos(Waypoints.Walker)
        if x > 8 then
            step = 2
            Handle = Waypoints.Path
            Hud_OnConsoleCommand("save walk")
        end
    elseif step == 2 then
        step = 3
        Hud_OnConsoleCommand("load walk")
        print(string.format("walk after the load: handle %s then %s, walker %s, finished %s", tostring(Handle),
                            tostring(Waypoints.Path), tostring(Waypoints.Walker ~= nil),
                            tostring(Waypoints.Path and PATH.IsFinished(Waypoints.Path))))
    elseif step == 3 and not Waypoints.Walker then
        step = 4
        Exit()
    end
end
LUA

(cd / && timeout --foreground "$(time_left)" "$TREE/Bin/Grimhold" +map DM_Sacred >"$TREE/out" 2>"$TREE/stderr")
RC=$?
OUT=$(cat "$TREE/out")
check_eq "the launcher ends through the script" "0" "$RC"
grep -q "Old waypoint format" "$TREE/stderr" &&
    fail "the old format's warning was shown" || echo "ok: no old-format warning on standard error"
COUNTS=$(printf '%s\n' "$OUT" | grep '^walk map: ' | head -1)
case "$COUNTS" in
    "walk map: "[1-9]*" waypoints, "[1-9]*" connections (second generation)") echo "ok: wpt counts the walk map ($COUNTS)" ;;
    *) fail "wpt does not count the walk map: [$COUNTS]" ;;
esac
LAST=$(printf '%s\n' "$OUT" | sed -n 's/^path: point //p' | tail -1)
if [ -n "$LAST" ] && awk -v p="$LAST" 'BEGIN { split(p, a, " "); d = sqrt((a[1] - 21) ^ 2 + a[2] ^ 2 + (a[3] - 13) ^ 2); exit !(d < 1) }'; then
    echo "ok: the route's points end at the goal ($LAST)"
else
    fail "the route does not end within 1 of (21, 0, 13): [$LAST]"
fi
case "$(printf '%s\n' "$OUT" | grep '^path: length ' | head -1)" in
    "path: length "[1-9]*", "[1-9]*" points") echo "ok: path prints the route's length" ;;
    *) fail "path printed no length" ;;
esac
check_contains "wpt names the waypoint nearest the player" "$OUT" "nearest waypoint: set 0 index"
AT=$(printf '%s\n' "$OUT" | sed -n 's/^pathwalk: arrived at //p' | head -1)
if [ -n "$AT" ] && awk -v p="$AT" 'BEGIN { split(p, a, " "); d = sqrt((a[1] - 21) ^ 2 + a[2] ^ 2 + (a[3] - 13) ^ 2); exit !(d < 1) }'; then
    echo "ok: the pawn arrived at the yard's waypoint ($AT)"
else
    fail "the pawn did not arrive at (21, 0, 13): [$AT]"
fi
check_contains "the save on the way is written" "$OUT" "saved walk.sav"
check_contains "and it loads" "$OUT" "loaded walk.sav"
AFTER=$(printf '%s\n' "$OUT" | grep '^walk after the load: ' | head -1)
case "$AFTER" in
    "walk after the load: handle "[0-9]*" then "[0-9]*", walker true, finished 0")
        set -- $AFTER
        [ "$6," = "$8" ] && echo "ok: the follower keeps its handle through the load ($AFTER)" ||
            fail "the handle changed: [$AFTER]" ;;
    *) fail "the walk did not survive the load: [$AFTER]" ;;
esac
[ "$FAILED" -eq 0 ] || { printf '%s\n' "$OUT" | tail -30; tail -20 "$TREE/stderr"; exit 1; }
echo "all checks passed"
