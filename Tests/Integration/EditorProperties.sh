#!/usr/bin/env bash
# KilnEditor's Properties pane under a virtual X display: an object chosen
# with EDITOR.OnMsg('SelectObject', name) in the script command prompt
# (Ctrl+L) shows in the grid; values typed into its rows change the live
# script object (numbers, strings, vectors, quaternions, array rows, copies
# of other tables, combo labels), and typed text is never run as script.
# The grid's rows are found from its row lines in a screenshot; the script
# prints the results the test checks.
#   EditorProperties.sh BUILD SOURCE
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
SOURCE=$2
for tool in Xvfb xdotool import convert; do
    command -v $tool >/dev/null || { echo "skipped: $tool missing"; exit 77; }
done
[ -x "$BUILD/Bin/KilnEditor" ] || { echo "skipped: no KilnEditor"; exit 77; }
make_tree "$BUILD"
cp "$BUILD/Bin/KilnEditor" "$TREE/Bin/"
cp "$SOURCE/Tests/Editor/PropertyFixture.lua" "$TREE/Data/LScripts/"
export HOME="$TREE/home" XDG_CONFIG_HOME="$TREE/home/.config"
mkdir -p "$HOME"
export KILNEDITOR_BOX_ANSWERS=ignore,ignore,ignore,ignore,ignore,ignore
editor_report
XVFB=
EDITOR_PID=
trap 'kill $EDITOR_PID $XVFB 2>/dev/null; wait_programs || STOP_FAILED=1; [ -n "${KEEP_TREE:-}" ] || rm -rf "$TREE"; [ -z "${STOP_FAILED:-}" ] || exit 1' EXIT
start_virtual_display 651 700 1024x768

cat >"$TREE/Data/LScripts/Loader.lua" <<'LUA'
io.stdout:setvbuf("line")
DoFile("../Data/LScripts/Game.lua")
DoFile("../Data/LScripts/PropertyFixture.lua")
Editor = Editor or {}
local said = false
function Game_GC()
    if not said then print("READY") said = true end
end
LUA
cd "$TREE/Bin"
./KilnEditor >"$TREE/out" 2>&1 &
EDITOR_PID=$!

wait_for_line() { # text [tenths of a second]
    local n
    for n in $(seq 1 "${2:-300}"); do
        grep -qF -- "$1" "$TREE/out" && return 0
        kill -0 $EDITOR_PID 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}
editor_started READY "KilnEditor" || { fail "the editor did not start"; exit 1; }
editor_rect name GLCanvas || { fail "no engine view"; exit 1; }
VIEW_X=$CX VIEW_Y=$CY

# Runs a line of script through the "LUA Script Command:" prompt.
lua_cmd() {
    xdotool mousemove "$VIEW_X" "$VIEW_Y" click 1
    xdotool key ctrl+l
    local dlg
    dlg=$(timeout 60 xdotool search --sync --onlyvisible --name "LUA Script Command" | head -1)
    [ -n "$dlg" ] || { fail "no script prompt"; return 1; }
    xdotool windowfocus --sync "$dlg"
    eval "$(xdotool getwindowgeometry --shell "$dlg")"
    xdotool mousemove $((X + 100)) $((Y + 20)) click 1
    wait_field_focused "$dlg" || { fail "the script prompt's field did not take the keys"; return 1; }
    xdotool key ctrl+a
    xdotool type --delay 2 -- "$1"
    xdotool key Return
    for _ in $(seq 1 100); do
        [ -z "$(xdotool search --onlyvisible --name 'LUA Script Command' 2>/dev/null)" ] && return 0
        sleep 0.1
    done
}
CHECKS=0
# Prints a Lua condition's value and checks that it is true.
check_lua() { # name condition
    CHECKS=$((CHECKS + 1))
    lua_cmd "print('CHECK$CHECKS ' .. tostring($2))"
    if wait_for_line "CHECK$CHECKS " 100; then
        check_eq "$1" "CHECK$CHECKS true" "$(grep -F "CHECK$CHECKS " "$TREE/out" | head -1)"
    else
        fail "$1: no answer"
    fi
}

select_barrel() {
    lua_cmd "EDITOR.OnMsg('SelectObject', 'Barrel1')"
}

# The grid's rows: the first row line and the row height, from the lines
# drawn between rows (colour 182,190,189) in a column of the Properties
# page; the value column lies 136 pixels into the page, the expanders 7.
select_barrel
editor_click tab 244 # the Properties tab of the right-hand group
editor_rect name 244 || { fail "no Properties page"; exit 1; }
GRID_X=$((RX + 136)) EXPANDER_X=$((RX + 7)) PAGE_Y=$RY PAGE_H=$RH
ROW0=
ROWH=
for _ in $(seq 1 50); do
    import -window root "$TREE/shot.png"
    LINES=$(convert "$TREE/shot.png" -crop 1x$PAGE_H+$GRID_X+$PAGE_Y +repage txt:- 2>/dev/null |
        grep -i "B6BEBD" | cut -d, -f2 | cut -d: -f1 | head -3 | tr '\n' ' ')
    set -- $LINES
    if [ $# -ge 2 ]; then
        ROWH=$(($2 - $1))
        ROW0=$((PAGE_Y + $1 - ROWH / 2)) # the middle of the first row ("Main")
        break
    fi
    sleep 0.1
done
[ -n "$ROW0" ] || { fail "no grid rows on the screen"; exit 1; }
echo "rows from $ROW0, $ROWH high"
row_y() { echo $((ROW0 + $1 * ROWH)); }

# Waits until the row's editor is open and has the keys, from the row's
# pixels in the grid's column (the theme's accent blue marks the focus): a
# text field draws its focused border just inside the row lines (grey while
# it is not focused yet), a combo fills its value with the accent.
ACCENT='#[0-5][0-9A-F]{3}[C-F][0-9A-F]'
wait_row_editor() { # row [pattern of the row's pixel colours, top to bottom]
    local top=$(($(row_y "$1") - ROWH / 2 - 1)) pattern=${2:-"#B6BEBD $ACCENT"}
    for _ in $(seq 1 200); do
        import -window root -crop 1x$((ROWH + 3))+$GRID_X+$top -depth 8 txt:- 2>/dev/null |
            grep -o '#[0-9A-F]\{6\}' | tr '\n' ' ' | grep -qE -- "$pattern" && return 0
        sleep 0.1
    done
    fail "the editor of row $1 did not open"
    return 1
}
# Types into the value of a row (rows counted from "Main" as 0).
grid_type() { # row text
    xdotool mousemove $GRID_X "$(row_y "$1")" click 1
    wait_row_editor "$1" || return
    xdotool key ctrl+a
    xdotool type --delay 2 -- "$2"
    xdotool key Return
}
# Opens the row's children with its expander at the left edge.
grid_expand() { # row
    xdotool mousemove $EXPANDER_X "$(row_y "$1")" click 1
}

# The rows as the object shows them (nested tables closed):
# 0 Main 1 _Class 2 _Name 3 Properties 4 3D 5 Detail 6 Enemies 7 Health
# 8 Lit 9 ObjTarget 10 Points 11 Pos 12 Quality 13 Rot 14 Sound 15 Speed
# 16 Texture 17 Tint 18 Volume
grid_type 7 50
check_lua "Health 50, Apply saw 40" "Barrel1.Health == 50 and ApplyLog[table.getn(ApplyLog)].Health == 40"

select_barrel
grid_type 11 "1 2 3"
check_lua "Pos:Set(1,2,3)" "Barrel1.Pos.X == 1 and Barrel1.Pos.Y == 2 and Barrel1.Pos.Z == 3"

select_barrel
grid_type 13 "0 0 90"
check_lua "FromEuler with 90 degrees" "math.abs(Barrel1.Rot.Euler[3] - 1.5707963) < 1e-6"

select_barrel
grid_expand 14 # Sound: 15 Name, 16 Volume
grid_type 15 boom
check_lua "Sound.Name is the string boom" "Barrel1.Sound.Name == 'boom'"

select_barrel
grid_expand 14
grid_type 15 "]] os.exit() --"
check_lua "typed text stored literally" "Barrel1.Sound.Name == ']] os.exit() --'"

select_barrel
grid_expand 4 # 3D: 5 Depth
grid_type 5 7
check_lua "key 3D stays a string key" "Barrel1['3D'].Depth == 7 and Barrel1[3] == nil"

# Points: 11 01, 12 02, 13 [new]; the rows are rebuilt open after each edit.
select_barrel
grid_expand 10
grid_type 13 a
check_lua "[new] appends a" "Barrel1.Points[3] == 'a' and table.getn(Barrel1.Points) == 3"
# Now 11 01, 12 02, 13 03, 14 [new].
grid_type 13 "&Spark"
check_lua "&Spark copies Spark into 03" \
    "Barrel1.Points[3] ~= Spark and Barrel1.Points[3].Size == 2 and table.getn(Barrel1.Points) == 3"
grid_type 12 "-remove-"
check_lua "-remove- removes 02" "Barrel1.Points[2].Size == 2 and table.getn(Barrel1.Points) == 2"

# The combo shows High (5); the label Low writes its number 1.
select_barrel
xdotool mousemove $GRID_X "$(row_y 12)" click 1
wait_row_editor 12 "$ACCENT" && xdotool key Down Return
check_lua "combo Low writes 1" "Barrel1.Quality == 1"

# A refused number leaves the value and says so in the Output pane.
select_barrel
grid_type 7 "os.exit(3)"
check_lua "a refused number changes nothing" "Barrel1.Health == 50"

lua_cmd "Exit()"
for _ in $(seq 1 600); do kill -0 $EDITOR_PID 2>/dev/null || break; sleep 0.1; done
kill -0 $EDITOR_PID 2>/dev/null && fail "the editor did not end"
if grep -q "Sanitizer\|runtime error" "$TREE/out"; then fail "sanitizer reports"; fi
if [ $FAILED -ne 0 ]; then
    import -window root "$TREE/last.png" 2>/dev/null
    echo "--- out"; grep -v "ALSA\|AL lib" "$TREE/out" | tail -30
fi
exit $FAILED
