#!/usr/bin/env bash
# KilnEditor's level trees under a virtual X display: the script command
# (Ctrl+L) loads the sample level from its object files, the Game Objects
# tree shows it with the selected object highlighted, a refresh for
# "EdEntity" leaves the tree as it is, renames typed into the tree are
# refused or done (the saved file goes to the trash), "Save" without a level
# says so, F5 steps the physics and plays a fresh level and F6 pauses it,
# and an entity deleted by a script and then chosen in the Entities tree
# edits nothing.
#   EditorTrees.sh BUILD
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
for tool in Xvfb import convert xdotool; do
    command -v $tool >/dev/null || { echo "skipped: $tool missing"; exit 77; }
done
[ -x "$BUILD/Bin/KilnEditor" ] || { echo "skipped: no KilnEditor"; exit 77; }
make_tree "$BUILD"
cp "$BUILD/Bin/KilnEditor" "$TREE/Bin/"
rm -rf "$TREE/Data/Textures/Levels"
printf 'RenderDevice = 2\n' >"$TREE/Bin/config.ini"
export HOME="$TREE/home" XDG_CONFIG_HOME="$TREE/home/.config"
mkdir -p "$HOME"
# Boxes answered in order without showing them (each is also on stderr).
export KILNEDITOR_BOX_ANSWERS=ok,ok,ok,ok,ok,ok,ok,ok
editor_report
XVFB=
EDITOR_PID=
trap 'kill $EDITOR_PID $XVFB 2>/dev/null; wait_programs || STOP_FAILED=1; [ -n "${KEEP_TREE:-}" ] || rm -rf "$TREE"; [ -z "${STOP_FAILED:-}" ] || exit 1' EXIT
start_virtual_display 641 690 1024x768

# The game's loader with the editor's layer, and a watcher of the state the
# commands change; a script command prints its own results.
cat >"$TREE/Data/LScripts/Loader.lua" <<'LUA'
DoFile("../Data/LScripts/Game.lua")
DoFile("../Data/LScripts/Editor/Editor.lua")
io.stdout:setvbuf("line")
local edit = Editor_EditEntity
Edits = 0
function Editor_EditEntity(entity, kind)
    Edits = Edits + 1
    print("EDIT " .. tostring(kind) .. " " .. tostring(entity) .. " " .. tostring(entity and ENTITY.Exist(entity)))
    edit(entity, kind)
end
local frames, played, active = 0, nil, nil
function Game_GC()
    frames = frames + 1
    if frames == 3 then print("READY") end
    if Game.PlayFresh ~= played then
        played = Game.PlayFresh
        print("PLAYED " .. tostring(played) .. " " .. tostring(Game.PlayerPhysics))
    end
    if Game.Active ~= active then
        active = Game.Active
        print("ACTIVE " .. tostring(active))
    end
    -- FramesFrom = true: says when 100 more frames have passed.
    if FramesFrom == true then FramesFrom = frames end
    if FramesFrom and frames >= FramesFrom + 100 then
        FramesFrom = nil
        print("FRAMES PASSED")
    end
end
-- Body, when set, falls: the speed the last frame left it with, and the
-- speed Game:OnPlay finds. A physics step between the two is F5's own.
local function FallSpeed()
    local _, vy = PHYSICS.GetHavokBodyVelocity(Body)
    return vy
end
local onPlay = Game.OnPlay
function Game:OnPlay(fresh)
    if Body then print("STEPPED " .. tostring(FallSpeed() < LastFall)) end
    onPlay(self, fresh)
end
local gc = Game_GC
function Game_GC()
    gc()
    if Body then
        LastFall = FallSpeed()
        if LastFall < 0 and not Falling then
            Falling = true
            print("FALLING")
        end
    end
end
function Show(tag, ...)
    local parts = {}
    for i = 1, select("#", ...) do parts[i] = tostring((select(i, ...))) end
    print(tag .. " " .. table.concat(parts, " "))
end
LUA

# Runs a line in the "LUA Script Command:" prompt (Ctrl+L).
FRAME=
script() { # text
    xdotool windowfocus --sync "$FRAME"
    xdotool key ctrl+l
    local prompt=
    for _ in $(seq 1 600); do
        prompt=$(xdotool search --onlyvisible --name "LUA Script Command:" 2>/dev/null | head -1)
        [ -n "$prompt" ] && break
        sleep 0.1
    done
    [ -n "$prompt" ] || { fail "no script prompt"; return; }
    xdotool windowfocus --sync "$prompt"
    # No window manager: the field gets the keys once it is clicked.
    local X Y WIDTH
    eval "$(xdotool getwindowgeometry --shell "$prompt" | grep -E '^(X|Y|WIDTH)=')"
    xdotool mousemove $((X + WIDTH / 2)) $((Y + 20)) click 1
    wait_field_focused "$prompt" || { fail "the script prompt's field did not take the keys"; return; }
    xdotool key ctrl+a BackSpace
    xdotool type --delay 2 "$1"
    xdotool key Return
    for _ in $(seq 1 100); do
        xdotool search --onlyvisible --name "LUA Script Command:" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
}
# The share of a screenshot region in the selection's colour (a saturated
# blue) and of dark ink.
selected_share() { convert "$1" -crop "$2" +repage -fx 'b>0.7 && r<0.4 ? 1 : 0' -format '%[fx:mean]' info:; }
ink_share() { convert "$1" -crop "$2" +repage -colorspace Gray -threshold 50% -negate -format '%[fx:mean]' info:; }
# Screenshots of the screen into FILE until the condition (a command given
# the shot's file) holds and the tree's region is the same in two shots in
# a row (30 s at most): the panes paint after the script's line is printed,
# later still on a loaded machine.
tree_shot() { # file [condition]
    local end=$((SECONDS + 30)) prev="$TREE/prev-shot.png"
    import -window root "$prev"
    while :; do
        sleep 0.2
        import -window root "$1"
        if [ "$(compare -metric AE -crop $TREEBOX "$prev" "$1" null: 2>&1)" = 0 ] &&
            { [ -z "${2:-}" ] || "$2" "$1"; }; then
            return 0
        fi
        [ "$SECONDS" -lt "$end" ] || return 1
        cp "$1" "$prev"
    done
}
# The tree holds more ink than the empty tree (and, for the loaded level,
# shows the selected row); it differs from the loaded level's.
more_ink() { awk -v e="$(ink_share "$TREE/empty.png" $TREEBOX)" -v l="$(ink_share "$1" $TREEBOX)" 'BEGIN { exit !(l > e + 0.005) }'; }
more_ink_selected() { more_ink "$1" && awk -v s="$(selected_share "$1" $TREEBOX)" 'BEGIN { exit !(s > 0.002) }'; }
not_loaded() { [ "$(compare -metric AE -crop $TREEBOX "$TREE/loaded.png" "$1" null: 2>&1)" != 0 ]; }
# The colours of a region of the screen, a "#RRGGBB" a pixel, row by row.
screen_pixels() { # WxH+X+Y
    import -window root -crop "$1" -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | tr '\n' ' '
}
# Waits (about 20 s at most) until the region's colours match the pattern
# (grep -E), or with "!" until they no longer do.
wait_pixels() { # region pattern [!]
    for _ in $(seq 1 200); do
        if screen_pixels "$1" | grep -qE -- "$2"; then [ "${3:-}" != "!" ] && return 0
        elif [ "${3:-}" = "!" ]; then return 0
        fi
        sleep 0.1
    done
    return 1
}
# The theme's accent blue: a selected row's background, a focused field's
# border. A selected row shows a run of it; the tree's label editor is a
# white field framed by it on the tree's background.
ACCENT='#[0-5][0-9A-F]{3}[C-F][0-9A-F]'
SELECTED_ROW="($ACCENT ){10}"
LABEL_EDITOR="#F7FBF8 ($ACCENT )+#FFFFFF"
# The top-level windows on the screen (a popup menu is one of its own).
visible_windows() { xdotool search --onlyvisible --name "" 2>/dev/null | sort; }
# Waits until a window that was not in the list is on the screen.
wait_new_window() { # list
    for _ in $(seq 1 200); do
        [ -n "$(visible_windows | comm -13 <(printf '%s\n' "$1") -)" ] && return 0
        sleep 0.1
    done
    return 1
}
# Waits until the windows on the screen are those of the list again.
wait_windows() { # list
    for _ in $(seq 1 200); do
        [ "$(visible_windows)" = "$1" ] && return 0
        sleep 0.1
    done
    return 1
}

(cd "$TREE/Bin" && exec ./KilnEditor) >"$TREE/out" 2>"$TREE/err" &
EDITOR_PID=$!
editor_started READY "KilnEditor" || fail "the editor did not start"
# The places in the right-hand pane group below are the group's own, from
# its top left corner at (813, 85): OX and OY move them to where the editor
# reports the group. at X Y prints the place on the screen.
editor_rect 247 || { fail "no right-hand pane group"; exit 1; }
OX=$((RX - 813)) OY=$((RY - 85))
at() { echo $(($1 + OX)) $(($2 + OY)); }
region() { echo "$1x$2+$(($3 + OX))+$(($4 + OY))"; } # W H X Y
TREEBOX=200x420+$((815 + OX))+$((160 + OY))
editor_rect name GLCanvas || { fail "no engine view"; exit 1; }
VIEW_X=$CX VIEW_Y=$CY
import -window root "$TREE/empty.png"

# File > Load Level: the level list (its fourth row is DM_Sacred), then
# the game-object tree shows the loaded level.
xdotool windowfocus --sync "$FRAME"
xdotool key alt+f Down Return
CHOOSER=
for _ in $(seq 1 100); do
    CHOOSER=$(xdotool search --onlyvisible --name "Choose a Level:" 2>/dev/null | head -1)
    [ -n "$CHOOSER" ] && break
    sleep 0.1
done
if [ -n "$CHOOSER" ]; then
    xdotool windowfocus --sync "$CHOOSER"
    xdotool key Down Down Down Return
    script "Show('MENU', Lev._Name, table.getn(GObjects.Elements))"
    wait_for_out "MENU" || fail "no script after Load Level"
    check_contains "Load Level loads the chosen level" "$(cat "$TREE/out")" "MENU DM_Sacred 4"
    tree_shot "$TREE/menu.png" more_ink
    MENU_INK=$(ink_share "$TREE/menu.png" $TREEBOX)
    EMPTY_INK=$(ink_share "$TREE/empty.png" $TREEBOX)
    awk -v e="$EMPTY_INK" -v l="$MENU_INK" 'BEGIN { exit !(l > e + 0.005) }' &&
        echo "ok: the tree shows the level loaded from the menu" || fail "the tree was not refreshed after Load Level ($EMPTY_INK $MENU_INK)"
else
    fail "no level list for Load Level"
fi

# The level from its object files, then selected by the scripts.
script "Game:LoadLevel('DM_Sacred') EDITOR.OnMsg('SelectObject','Barrel1') Show('LOADED', table.getn(GObjects.Elements), Barrel1.Health, Barrel2.Description, Barrel2.Quality)"
wait_for_out "LOADED" || fail "the script command did not run"
check_contains "the level's objects, from their files and templates" "$(cat "$TREE/out")" "LOADED 4 75 An oil barrel 5"
tree_shot "$TREE/loaded.png" more_ink_selected
EMPTY_INK=$(ink_share "$TREE/empty.png" $TREEBOX)
LOADED_INK=$(ink_share "$TREE/loaded.png" $TREEBOX)
SELECTED=$(selected_share "$TREE/loaded.png" $TREEBOX)
echo "tree ink empty $EMPTY_INK loaded $LOADED_INK, selected $SELECTED"
awk -v e="$EMPTY_INK" -v l="$LOADED_INK" -v s="$SELECTED" 'BEGIN { exit !(l > e + 0.005 && s > 0.002) }' &&
    echo "ok: the tree shows the level with the selected row" || fail "the tree does not show the loaded level"

# An object the scripts add without telling the panes; a refresh for
# "EdEntity" leaves the tree untouched, one for another name rebuilds it.
script "local o = CloneTemplate('Barrel.CItem') o._Name = 'Zed1' _G.Zed1 = o GObjects:Add(o) EDITOR.OnMsg('SelectObject','EdEntity') Show('ADDED', Zed1._Name)"
wait_for_out "ADDED" || fail "the object was not added"
tree_shot "$TREE/edentity.png"
SAME=$(compare -metric AE -crop $TREEBOX "$TREE/loaded.png" "$TREE/edentity.png" null: 2>&1)
check_eq "a refresh for EdEntity does not rebuild the tree" "0" "$SAME"
script "EDITOR.OnMsg('SelectObject','Zed1') Show('SELECTED', Editor.SelObj and Editor.SelObj._Name)"
wait_for_out "SELECTED" || fail "the second selection did not run"
tree_shot "$TREE/rebuilt.png" not_loaded
CHANGED=$(compare -metric AE -crop $TREEBOX "$TREE/loaded.png" "$TREE/rebuilt.png" null: 2>&1)
[ "${CHANGED:-0}" -gt 0 ] 2>/dev/null && echo "ok: another name rebuilds the tree" || fail "the tree was not rebuilt for Zed1 ($CHANGED)"

# The pane's tool bar: "New" opens the new-object dialog.
xdotool mousemove $(at 860 135) click 1
NEWDLG=
for _ in $(seq 1 200); do
    NEWDLG=$(xdotool search --onlyvisible --name "New Game Object:" 2>/dev/null | head -1)
    [ -n "$NEWDLG" ] && break
    sleep 0.1
done
[ -n "$NEWDLG" ] && echo "ok: the tool bar's New opens its dialog" || fail "the tool bar's New did nothing"
if [ -n "$NEWDLG" ]; then
    xdotool windowfocus --sync "$NEWDLG" key Escape
    for _ in $(seq 1 200); do xdotool search --onlyvisible --name "New Game Object:" >/dev/null 2>&1 || break; sleep 0.1; done
fi

# Renames typed into the tree: the selected row is Zed1 (the last CItem
# row). Barrel1 is saved first, so that its rename moves its file.
script "Lev._Name = 'DM_Sacred' EDITOR.OnMsg('SelectObject','Barrel1') Show('BACK', Editor.SelObj._Name)"
wait_for_out "BACK" || fail "Barrel1 was not selected again"
# A click on the row the user selected opens its label's editor once the
# toolkit's rename delay has passed: the class row is clicked, the object's
# row below it chosen with the keyboard (a second click there would make a
# double click), then clicked. Each step waits for what it shows.
rename_to() { # new name
    xdotool mousemove $(at 866 211) click 1
    wait_pixels "$(region 60 1 860 211)" "$SELECTED_ROW" || { fail "rename to $1: the class row was not selected"; return; }
    xdotool key Down
    wait_pixels "$(region 60 1 880 232)" "$SELECTED_ROW" || { fail "rename to $1: the object's row was not selected"; return; }
    xdotool mousemove $(at 885 232) click 1
    wait_pixels "$(region 1 30 944 218)" "$LABEL_EDITOR" || { fail "rename to $1: no label editor"; return; }
    xdotool key ctrl+a
    xdotool type --delay 2 "$1"
    xdotool key Return
    wait_pixels "$(region 1 30 944 218)" "$LABEL_EDITOR" ! || fail "rename to $1: the label editor stayed open"
}
rename_to "1x"
rename_to "{x"
rename_to "Game"
script "Show('NAMES', tostring(Barrel1 ~= nil), tostring(_G['1x']), tostring(_G['{x']), type(Game))"
wait_for_out "NAMES" || fail "the names were not shown"
check_contains "refused renames change nothing" "$(cat "$TREE/out")" "NAMES true nil nil table"
check_contains "a name in use is refused with its box" "$(cat "$TREE/err")" "This name is already used."
mkdir -p "$TREE/Data/Levels/_Trash_"
echo older >"$TREE/Data/Levels/_Trash_/Barrel1.CItem"
rename_to "Keg1"
script "Show('RENAMED', tostring(Barrel1), Keg1 and Keg1._Name, Editor.Groups.Props[1])"
wait_for_out "RENAMED" || fail "the rename was not shown"
check_contains "the rename reaches the scripts and the layers" "$(cat "$TREE/out")" "RENAMED nil Keg1 Keg1"
[ -f "$TREE/Data/Levels/DM_Sacred/CItem/Keg1.CItem" ] && [ ! -f "$TREE/Data/Levels/DM_Sacred/CItem/Barrel1.CItem" ] &&
    echo "ok: the renamed object's file" || fail "the renamed object's file"
check_eq "the older trash file stays" "older" "$(cat "$TREE/Data/Levels/_Trash_/Barrel1.CItem" 2>/dev/null)"
[ -f "$TREE/Data/Levels/_Trash_/Barrel1.CItem.1" ] && echo "ok: the moved file beside it" || fail "the moved file is not in the trash"

# Save without a level: the object's menu, its "Save" entry.
script "Game:NewLevel('NoName') EDITOR.OnMsg('SelectObject','NoName') Show('NEW', Lev._Name)"
wait_for_out "NEW" || fail "no new level"
WINDOWS=$(visible_windows)
xdotool mousemove $(at 895 190) click 3
wait_new_window "$WINDOWS" || fail "no menu for the level's row"
xdotool key Down Down Down Return
for _ in $(seq 1 600); do grep -q "You must first create level." "$TREE/err" && break; sleep 0.1; done
check_contains "Save without a level" "$(cat "$TREE/err")" "You must first create level."
# Ctrl+S held for many frames saves (here: asks for a level) once.
BOXES=$(grep -c "You must first create level." "$TREE/err")
script "FramesFrom = true"
xdotool windowfocus --sync "$FRAME"
xdotool keydown ctrl+s
for _ in $(seq 1 100); do [ "$(grep -c "You must first create level." "$TREE/err")" -gt "$BOXES" ] && break; sleep 0.1; done
wait_for_out "FRAMES PASSED" || fail "the frames did not pass"
xdotool keyup ctrl+s
check_eq "a held Ctrl+S saves once" "$((BOXES + 1))" "$(grep -c "You must first create level." "$TREE/err")"

# F5 plays the fresh level, F6 pauses it. A crate of the level falls from
# high above it: F5 steps the physics once before the game is told to play.
script "Game:LoadLevel('DM_Sacred') for id, name in pairs(WORLD.GetEntityList(1)) do if name == 'crate_actgrp3' then Crate = id end end ENTITY.PO_SimpleShapeCreate(Crate, 20, 3, 1, 1, 1) Body = ENTITY.PO_GetPhysicsBody(Crate) PHYSICS.SetHavokBodyPosition(Body, 0, 1000, 0)"
wait_for_out "FALLING" || fail "the crate does not fall"
xdotool mousemove "$VIEW_X" "$VIEW_Y" click 1
key_until_out F5 "PLAYED true" || fail "F5 did not play the level"
check_contains "F5 plays the fresh level with the player's physics" "$(cat "$TREE/out")" "PLAYED true true"
check_contains "F5 steps the physics before the game plays" "$(cat "$TREE/out")" "STEPPED true"
key_until_out F6 "ACTIVE false" || fail "F6 did not pause the level"

# An entity the Entities tree lists, deleted by a script, then chosen.
script "Game:LoadLevel('DM_Sacred') Ghost = ENTITY.Create(0) WORLD.AddEntity(Ghost) Show('GHOST', Ghost)"
wait_for_out "GHOST" || fail "no entity made"
# View > Entities shows the tree's page; its menu's Refresh Tree lists it.
xdotool windowfocus --sync "$FRAME"
import -window root "$TREE/objects.png"
WINDOWS=$(visible_windows)
xdotool key alt+v Down Down Down Return
for _ in $(seq 1 200); do
    import -window root "$TREE/entities.png"
    [ "$(compare -metric AE -crop $TREEBOX "$TREE/objects.png" "$TREE/entities.png" null: 2>&1)" != 0 ] && break
    sleep 0.1
done
wait_windows "$WINDOWS" || fail "the View menu stayed open"
xdotool mousemove $(at 870 128) click 3
wait_new_window "$WINDOWS" || fail "no menu for the Entities tree"
xdotool key Down Return
wait_windows "$WINDOWS" || fail "the Entities tree's menu stayed open"
# The groups are in text order: the sixth is "None". Its entries of one
# text are in the world's order, newest first: the first is the new one.
xdotool mousemove $(at 870 243) click 1
xdotool key Right Down
GHOST=$(grep "^GHOST" "$TREE/out" | cut -d' ' -f2)
wait_for_out "EDIT None $GHOST true"
import -window root "$TREE/ghost.png"
check_contains "the entity's entry edits the entity" "$(cat "$TREE/out")" "EDIT None $GHOST true"
script "ENTITY.Release(Ghost) WORLD.DeleteDelayedEntities() Show('GONE', tostring(ENTITY.Exist(Ghost)), Edits)"
wait_for_out "GONE" || fail "the entity was not deleted"
BEFORE=$(grep -c "^EDIT" "$TREE/out")
# Away and back to the entry: the selection changes twice.
xdotool mousemove $(at 870 243) click 1
xdotool key Down
for _ in $(seq 1 600); do grep -q "the entity $GHOST of the Entities tree is no longer" "$TREE/err" && break; sleep 0.1; done
import -window root "$TREE/gone.png"
script "Show('AFTER', Edits)"
wait_for_out "AFTER" || fail "no count after"
AFTER=$(grep -c "^EDIT" "$TREE/out")
check_eq "a deleted entity edits nothing" "$BEFORE" "$AFTER"
check_contains "the deleted entity's entry says so" "$(cat "$TREE/err")" "the entity $GHOST of the Entities tree is no longer in the world"

# Extract Game Data (the File menu's entry above Exit) with no packs in the
# tree: the user is told what was not read, not "Successful".
xdotool windowfocus --sync "$FRAME"
xdotool key alt+f Up Up Return
for _ in $(seq 1 100); do grep -q "^Extract Game Data: Extracted" "$TREE/err" && break; sleep 0.1; done
check_contains "Extract Game Data reports the packs it could not read" "$(cat "$TREE/err")" \
    "Extract Game Data: Extracted 0 of 7 packs; not everything was written:"
case "$(cat "$TREE/err")" in *"Extract Game Data: Successful"*) fail "a failed extract said Successful" ;; esac

script "Exit()"
wait_for_end "$EDITOR_PID" || fail "the editor did not close"
wait "$EDITOR_PID"
check_eq "editor exit code" "0" "$?"
if grep -q "ERROR: AddressSanitizer\|runtime error:" "$TREE/err"; then fail "sanitizer report"; fi
[ $FAILED -eq 0 ] || { echo "--- out"; tail -30 "$TREE/out"; echo "--- stderr"; grep -v "AL lib\|ALSA" "$TREE/err" | tail -30; }
exit $FAILED
