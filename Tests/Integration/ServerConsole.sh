#!/usr/bin/env bash
# Drives GHServer's curses console inside tmux on an 80 x 24 screen: line
# editing, the window over a long line, history, Tab completion through the
# scripts, the 100-line message list with paging, refused map names, an
# engine refusal (a damaged pack) in the message area, and a clean end
# through "quit".
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
command -v tmux >/dev/null || { echo "SKIP: tmux is not installed"; exit 77; }

make_tree "$BUILD"
SOCK="gh-it-$$"
cleanup() {
    tmux -L "$SOCK" kill-server 2>/dev/null
    rm -rf "$TREE"
}
trap cleanup EXIT

PORT=$(free_port)
cat > "$TREE/Bin/config.ini" <<INI
ServerPort = $PORT
GameMode = "Free For All"
ServerMapsFFA = {"bad map", "+rcon_password x", "DM_\"q", "DM_Test"}
INI
# A damaged pack among the ones the server mounts: the engine refuses it.
printf 'damaged' > "$TREE/Data/textures2.pak"

tmux -L "$SOCK" new-session -d -x 80 -y 24 \
    "env LANG=C.UTF-8 TERM=screen '$TREE/Bin/GHServer' 2>'$TREE/stderr'; echo \$? > '$TREE/rc'; sleep 60"

screen() { tmux -L "$SOCK" capture-pane -p -t 0; }
row() { screen | sed -n "$(($1 + 1))p" | sed 's/ *$//'; }
keys() { tmux -L "$SOCK" send-keys -t 0 "$@"; }
typed() { tmux -L "$SOCK" send-keys -t 0 -l "$1"; }
# check_row NAME EXPECTED ROW: waits up to 3 s for the row to show the text
# (the console redraws at most five times a second), then compares.
check_row() {
    local got
    for _ in $(seq 1 30); do
        got=$(row "$3")
        [ "$got" = "$2" ] && break
        sleep 0.1
    done
    check_eq "$1" "$2" "$got"
}

# Waits until the screen shows the text.
wait_for() {
    for _ in $(seq 1 100); do
        screen | grep -qF -- "$1" && return 0
        sleep 0.1
    done
    return 1
}

wait_for "Serving DM_Test on port $PORT" || { fail "server did not start"; screen; cat "$TREE/stderr"; exit 1; }
S=$(screen)
check_contains "space in a map name is refused" "$S" 'ERROR: map name "bad map" refused'
check_contains "plus in a map name is refused" "$S" 'ERROR: map name "+rcon_password x" refused'
check_contains "quote in a map name is refused" "$S" 'ERROR: map name "DM_"q" refused'
check_contains "the engine's refusal of a damaged pack is in the message area" "$S" \
    'ERROR: ../data/textures2.pak is not a valid pack: too short'

# Editing: insertion, "#" ignored, backspace, delete at the cursor.
typed 'ab#cd'
check_row "typing skips #" ">abcd" 23
keys BSpace
check_row "backspace deletes before the cursor" ">abc" 23
keys Left Left DC
check_row "delete removes the character at the cursor" ">ac" 23
keys Right BSpace BSpace
check_row "line empty again" ">" 23

# A line of 100 characters on 80 columns shows its last 79.
ABC=ABCDEFGHIJKLMNOPQRSTUVWXYZ
LONG=$ABC$ABC$ABC$ABC
LONG=${LONG:0:100}
typed "$LONG"
check_row "long line shows its last 79 characters" ">${LONG:21:79}" 23
keys Enter
# The entered line is a message of 79 + 21 characters, followed by the
# scripts' answer.
wait_for "Unknown command" || fail "entered line reached the scripts"
check_row "entered line split at 79 columns" "${LONG:0:79}" 19
check_row "second part of the entered line" "${LONG:79}" 20

# History: the entry comes back showing its last 68 characters; two steps
# left and one character in show 69 characters from index 32.
keys Up
check_row "recalled long entry shows its last 68" ">${LONG:32:68}" 23
keys Left Left; typed 'z'
check_row "insert inside a recalled long entry" ">${LONG:32:66}z${LONG:98:2}" 23
# Down past the newest entry returns to the line being edited (empty).
keys Down
check_row "down past the newest returns to the edited line" ">" 23
typed 'echo one'; keys Enter
typed 'half typed'; keys Up
check_row "up recalls the newest entry" ">echo one" 23
keys Down
check_row "down comes back to the typed line" ">half typed" 23
for _ in $(seq 1 10); do keys BSpace; done

# Tab completion through the scripts.
typed 'sta'; keys Tab
check_row "tab completes through Hud_OnConsoleTab" ">status" 23
keys Enter
wait_for "mode: Free For All  maps: DM_Test  port: $PORT" || fail "status command answered"

# Messages: only the newest 100 are kept. 120 echoes make 240 lines.
# One send-keys call with each line ended by a carriage return (the Enter
# key), rather than 240 calls.
ECHOES=""
for i in $(seq -w 1 120); do ECHOES="${ECHOES}echo m$i"$'\r'; done
typed "$ECHOES"
wait_for "m120" || fail "echoes arrived"
check_row "newest message above the edit line" "m120" 22
for _ in 1 2 3 4 5 6; do keys PPage; done
# Paged to the oldest: scroll = 100 - 24 = 76, so the top row holds the
# third of the 100 kept lines.
check_row "oldest page bottom row" "echo m083" 22
check_row "oldest page top row" "echo m072" 0
for _ in 1 2 3 4 5 6; do keys NPage; done
check_row "paging back to the newest" "m120" 22

# A "%" is printed as it is.
typed '100% done'
check_row "percent sign printed literally" ">100% done" 23
for _ in $(seq 1 9); do keys BSpace; done

typed 'quit'; keys Enter
for _ in $(seq 1 100); do [ -s "$TREE/rc" ] && break; sleep 0.1; done
check_eq "quit ends the server with code 0" "0" "$(cat "$TREE/rc" 2>/dev/null)"
# Refused names are not served, but config.ini keeps the list as written.
LIST='{"bad map", "+rcon_password x", "DM_\"q", "DM_Test"}'
CFG=$(cat "$TREE/Bin/config.ini")
check_contains "config.ini keeps the list the user wrote" "$CFG" "ServerMapsFFA = $LIST"
check_contains "the saved map list of the mode is the one written" "$CFG" "ServerMaps = $LIST"
check_eq "a refused name is reported once" "1" "$(grep -c 'map name "bad map" refused' "$TREE/stderr")"
check_eq "the damaged pack is reported once on stderr" "1" "$(grep -c 'textures2.pak is not a valid pack' "$TREE/stderr")"

[ "$FAILED" -eq 0 ] || { echo "$FAILED checks failed"; screen; exit 1; }
echo "all checks passed"
