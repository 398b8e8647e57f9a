#!/usr/bin/env bash
# KilnEditor's content panes under a virtual X display, driven through the
# "LUA Script Command:" prompt (Ctrl+L): the editor loads its material and
# weapon scripts; EDITOR.OnMsg('SelectObject', name) on a world mesh of the
# loaded level reaches the surface editor, which empties the submesh
# material table and loads the first template of the first category;
# 'DeselectObject' empties the table again.
#   EditorContent.sh BUILD
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
for tool in Xvfb xdotool; do
    command -v $tool >/dev/null || { echo "skipped: $tool missing"; exit 77; }
done
[ -x "$BUILD/Bin/KilnEditor" ] || { echo "skipped: no KilnEditor"; exit 77; }
make_tree "$BUILD"
cp "$BUILD/Bin/KilnEditor" "$TREE/Bin/"
printf 'RenderDevice = 2\n' >"$TREE/Bin/config.ini"
export HOME="$TREE/home" XDG_CONFIG_HOME="$TREE/home/.config"
mkdir -p "$HOME"
export KILNEDITOR_BOX_ANSWERS=ignore,ignore,ignore
XVFB=
EDITOR_PID=
trap 'kill $EDITOR_PID $XVFB 2>/dev/null; wait_programs || STOP_FAILED=1; [ -n "${KEEP_TREE:-}" ] || rm -rf "$TREE"; [ -z "${STOP_FAILED:-}" ] || exit 1' EXIT
start_virtual_display 641 690 1024x768

mv "$TREE/Data/LScripts/Loader.lua" "$TREE/Data/LScripts/GameLoader.lua"
cat >"$TREE/Data/LScripts/Loader.lua" <<LUA
DoFile("../Data/LScripts/GameLoader.lua")
io.stdout:setvbuf("line")
print("SCRIPTS " .. type(SE_LoadMaterial) .. " " .. type(SaveWeaponParams) .. " " .. type(EMesh))
local clear, load = SE_ClearSubmeshMaterialTable, SE_LoadMaterial
local cleared = 0
function SE_ClearSubmeshMaterialTable()
    cleared = cleared + 1
    if cleared > 0 and READY_SEEN then print("CLEARED " .. cleared) end
    return clear()
end
function SE_LoadMaterial(path, submesh) print("LOADED " .. tostring(path)) return load(path, submesh) end
local step, wait = 0, 0
local function mark(name)
    local f = io.open("$TREE/" .. name)
    if f then f:close() return true end
    return false
end
function Game_GC()
    wait = wait + 1
    if step == 0 and wait > 2 then
        print("LOAD " .. tostring(Game:LoadLevel("DM_Sacred")))
        step, wait = 1, 0
    elseif step == 1 and wait > 5 then
        local id = next(WORLD.GetEntityList(1))
        Main = {_Class = "EMesh", _Entity = id, LitSubMesh = function() end}
        Editor = Editor or {}
        Editor.SelObj = Main
        EdEntity = {Materials = {}}
        print("MESH " .. tostring(id))
        step = 2
    elseif step == 2 then
        -- The editor takes pane messages once the level runs: ask until
        -- the surface editor answers.
        EDITOR.OnMsg("DeselectObject", "Main")
        if cleared > 0 then
            cleared = 0
            READY_SEEN = true
            print("READY")
            step = 3
        end
    elseif step == 3 and mark("bye") then
        print("BYE")
        Exit()
        step = 4
    end
end
LUA

(cd "$TREE/Bin" && exec ./KilnEditor) >"$TREE/out" 2>"$TREE/err" &
EDITOR_PID=$!
editor_started READY "KilnEditor" || fail "the level was not loaded in the editor"
# Types a statement into the script prompt and runs it; waits for the line.
script_command() { # statement expected-line
    for _ in $(seq 1 40); do
        xdotool key ctrl+l
        PROMPT=
        for _ in $(seq 1 20); do
            PROMPT=$(xdotool search --onlyvisible --name "LUA Script Command:" 2>/dev/null | head -1)
            [ -n "$PROMPT" ] && break
            sleep 0.1
        done
        [ -n "$PROMPT" ] && break
    done
    [ -n "$PROMPT" ] || { fail "the script prompt did not open"; return; }
    xdotool windowfocus --sync "$PROMPT"
    # The text field fills the prompt's top: a click gives it the keys.
    eval "$(xdotool getwindowgeometry --shell "$PROMPT")"
    xdotool mousemove $((X + WIDTH / 2)) $((Y + 20)) click 1
    # The prompt keeps the last statement: the new one replaces it.
    xdotool key ctrl+a
    xdotool type --delay 5 "$1"
    xdotool key Return
    wait_for_out "$2" || fail "no \"$2\" after $1"
}
script_command "EDITOR.OnMsg('SelectObject', 'Main')" "LOADED Default/Plain"
script_command "EDITOR.OnMsg('DeselectObject', 'Main')" "CLEARED 2"
touch "$TREE/bye"
wait_for_end "$EDITOR_PID" || fail "the editor did not close"
wait "$EDITOR_PID"
CODE=$?
OUT=$(cat "$TREE/out")
check_contains "the editor's scripts" "$OUT" "SCRIPTS function function table"
check_contains "level" "$OUT" "LOAD true"
case "$(grep -m1 '^MESH' "$TREE/out")" in "MESH nil" | "") fail "the level has no world mesh" ;; *) echo "ok: a world mesh" ;; esac
check_contains "selection reached the pane" "$OUT" "CLEARED 1"
check_eq "editor exit code" "0" "$CODE"
[ $FAILED -eq 0 ] || { echo "--- out"; tail -20 "$TREE/out"; echo "--- stderr"; tail -30 "$TREE/err"; }
exit $FAILED
