#!/usr/bin/env bash
# The sample game's console commands in the launcher (through the console's
# command hook, as typed lines arrive): where the player stands, back to the
# start, names that are not plain save names refused, a missing save, a
# save that, loaded again after the player moved, puts the player back, and
# a player put into the level's death pit starting again at the start.
#   GameConsole.sh BUILD
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
make_tree "$BUILD"
trap 'rm -rf "$TREE"' EXIT
export XDG_RUNTIME_DIR="$TREE/run"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
# Nothing here is looked at: a small frame keeps the software rasteriser's
# frames short on a loaded machine.
printf 'Resolution = "320X240"\n' > "$TREE/Bin/config.ini"

# Each step runs a few frames after the one before; moving the player
# stands for walking away.
cat >> "$TREE/Data/LScripts/Loader.lua" <<'LUA'
io.stdout:setvbuf("line")
local steps = {
    "help", "pos", "save ../escape", "save a/b", "save " .. string.rep("x", 33), "load nosuch", "save slot1",
    function() Player:PutAt(12, 0, 4, 0) end, "pos", "load slot1", "pos",
    function() Player:PutAt(12, 0, 4, 0) end, "spawn",
    function() Player:PutAt(12, 0, 4, 0) Player.Health = 40 end,
    function() Player:PutAt(24, -4, 6, 0) end, function() end, "pos",
    function() print("HEALTH " .. Player.Health .. " DEATHS " .. tostring(Player.Deaths)) end,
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
# The pawn stands on the floor, give or take its bounce: x and z as put, y
# within 0.15 of the floor.
at() { printf 'player at %s 0\\.(0[0-9]|1[0-5]) %s' "$1" "$2"; }
check_match() { # name text pattern
    grep -qE "$3" <<<"$2" && echo "ok: $1" || { fail "$1"; echo "  no match for: [$3]"; echo "  in: [$2]"; }
}
check_eq "the launcher ends through Exit" "0" "$RC"
check_contains "help lists save" "$OUT" "save - saves the game (save [name])"
check_contains "help lists load" "$OUT" "load - loads a saved game (load [name])"
check_match "the player starts where the level's start is" "$OUT" "$(at 3.00 12.00) yaw 90.0 pitch 0.0"
check_eq "names that are paths or too long are refused" "3" "$(grep -c 'save: a name is up to 32 letters, digits, _ or -' <<<"$OUT")"
ls "$TREE" "$TREE/Bin" | grep -q escape && fail "a save name left the program folder" || echo "ok: no file outside the program folder"
check_contains "a missing save is named" "$OUT" "load: there is no nosuch.sav"
check_match "spawn puts the player back at the start" "$(sed -n '/^> spawn/,$p' <<<"$OUT")" "$(at 3.00 12.00)"
check_contains "the death pit is reported to the player" "$OUT" "You fell into the pit."
check_match "the player starts again at the start" "$(sed -n '/You fell into the pit/,$p' <<<"$OUT")" "$(at 3.00 12.00)"
check_contains "with full health, once" "$OUT" "HEALTH 100 DEATHS 1"
SKIP=
if grep -q "save failed: slot1.sav" <<<"$OUT"; then
    WHY=$(grep -o "The game cannot be saved: [^\"]*" <<<"$OUT" | head -1)
    [ -n "$WHY" ] && SKIP="save and load: ${WHY}" || fail "the save failed without saying why"
    [ -e "$TREE/Bin/slot1.sav" ] && fail "a failed save left a file"
else
    check_match "the save names the player's place" "$OUT" "saved slot1.sav: $(at 3.00 12.00)"
    check_match "the player moved away" "$OUT" "$(at 12.00 4.00)"
    check_match "loading puts the player back" "$(sed -n '/^> load slot1/,/^> spawn/p' <<<"$OUT")" "loaded slot1.sav: $(at 3.00 12.00)"
fi
case "$OUT" in *"Script Error"*) fail "a command ran into a script error" ;; *) echo "ok: no script error" ;; esac
[ "$FAILED" -eq 0 ] || echo "$OUT"
[ "$FAILED" -eq 0 ] || { echo "$FAILED checks failed"; exit 1; }
[ -n "$SKIP" ] && { echo "SKIPPED: $SKIP"; exit 77; }
echo "all checks passed"
