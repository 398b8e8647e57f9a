#!/usr/bin/env bash
# The sample level's particle effect, trail, corona and placed sound in the
# launcher: the level script makes one of each, the drip takes a voice
# once the player stands by the pond, and after a console save and a load each of the four is there once again.
#   GameEffects.sh BUILD
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
make_tree "$BUILD"
trap 'rm -rf "$TREE"' EXIT
export XDG_RUNTIME_DIR="$TREE/run"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
export SDL_VIDEODRIVER=offscreen
printf '[general]\ndrivers = wave\n[wave]\nfile = %s\n' "$TREE/mix.wav" > "$TREE/alsoft.conf"
export ALSOFT_CONF="$TREE/alsoft.conf" ALSOFT_DRIVERS=wave
printf 'Resolution = "320X240"\n' > "$TREE/Bin/config.ini"

cat >> "$TREE/Data/LScripts/Loader.lua" <<'LUA'
io.stdout:setvbuf("line")
-- How many entities of each of the four kinds carry the sample's names.
local names = { [3] = "sample_wisp", [8] = "sample_corona", [10] = "sample_wisp_trail", [11] = "sample_drip" }
local function count(label)
    local parts = {}
    for _, kind in ipairs({3, 8, 10, 11}) do
        local n = 0
        for _, name in pairs(WORLD.GetEntityList(kind)) do
            if name == names[kind] then n = n + 1 end
        end
        table.insert(parts, kind .. "=" .. n)
    end
    print(label .. " " .. table.concat(parts, " "))
end
-- By the pond the drip starts within its interval (2 s and up to 1 more).
local waited = 0
local function drip()
    local voice = SND.GetSound3DPtr(WORLD.FindEntityByName("sample_drip"))
    waited = waited + 1
    if voice >= 0 or waited > 600 then print("DRIP " .. voice) return true end
end
local steps = {
    function() count("MADE") end, function() Player:PutAt(23, 0, 1.5, 0) end, drip, "save fx1", function() Player:PutAt(12, 0, 4, 0) end, "load fx1",
    function() end, function() count("BACK") end,
}
local frame, at = 0, 1
function Game_GC()
    if not Player:Exists() then return end
    frame = frame + 1
    if frame % 5 ~= 0 and steps[at] ~= drip then return end
    local s = steps[at]
    if not s then return Exit() end
    if s == drip then
        if not drip() then return end
        at = at + 1
        return
    end
    at = at + 1
    if type(s) == "function" then s() else print("> " .. s) Hud_OnConsoleCommand(s) end
end
LUA
(cd / && timeout --foreground "$(time_left)" "$TREE/Bin/Grimhold" +map DM_Sacred) >"$TREE/out" 2>&1
RC=$?
OUT=$(cat "$TREE/out")
check_eq "the launcher ends through Exit" "0" "$RC"
[ -e "$TREE/Data/Maps/DM_Sacred.lua" ] && echo "ok: the level script stands beside the level" ||
    fail "no DM_Sacred.lua beside DM_Sacred.miw"
check_contains "the level script made one of each kind" "$OUT" "MADE 3=1 8=1 10=1 11=1"
grep -qE '^DRIP [0-9]' <<<"$OUT" && echo "ok: by the pond the drip plays on a voice" || fail "the drip took no voice"
SKIP=
if grep -q "save failed: fx1.sav" <<<"$OUT"; then
    WHY=$(grep -o "The game cannot be saved: [^\"]*" <<<"$OUT" | head -1)
    [ -n "$WHY" ] && SKIP="save and load: ${WHY}" || fail "the save failed without saying why"
else
    check_contains "the game was saved" "$OUT" "saved fx1.sav"
    check_contains "and loaded" "$OUT" "loaded fx1.sav"
    check_contains "after the load each kind is back once" "$OUT" "BACK 3=1 8=1 10=1 11=1"
fi
case "$OUT" in *"Script Error"*) fail "a script error" ;; *) echo "ok: no script error" ;; esac
[ "$FAILED" -eq 0 ] || echo "$OUT"
[ "$FAILED" -eq 0 ] || { echo "$FAILED checks failed"; exit 1; }
[ -n "$SKIP" ] && { echo "SKIPPED: $SKIP"; exit 77; }
echo "all checks passed"
