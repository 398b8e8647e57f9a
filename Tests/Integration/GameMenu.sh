#!/usr/bin/env bash
# The menu while playing the sample game, as a player meets it: Grimhold
# under a virtual X display with the shipped scripts, started with "+map
# DM_Sacred" (no front end). The menu the launcher
# opens at the start gives way to play, so a key's action reaches the game
# in the frame the key goes down; Escape shows the pause page over the
# stopped game (no world drawn, no game time, the keys do not walk) and
# Escape again goes back to it; the pause key stops the game as well.
#   GameMenu.sh BUILD
set -u
BUILD=$1
source "$(dirname "$0")/common.sh"
for tool in Xvfb xdotool import convert; do
    command -v $tool >/dev/null || { echo "skipped: $tool missing"; exit 77; }
done
make_tree "$BUILD"
XVFB=
GAME=
trap 'kill $GAME $XVFB 2>/dev/null; wait_programs || STOP_FAILED=1; rm -rf "$TREE"; [ -z "${STOP_FAILED:-}" ] || exit 1' EXIT
start_virtual_display 241 290 800x600
export ALSOFT_DRIVERS=null

# A reporter: F7 answers (the game sees keys), F9 prints the game's state,
# the first frame of the forward key says whether its action is on, F8
# ends the game; a MODE line comes in the frame the menu or the pause
# changes. A key sent while the menu opens or closes may be dropped with
# the input's switch between its two modes, so the test sends its next key
# only once the game has said the change is done.
cat >> "$TREE/Data/LScripts/Loader.lua" <<'LUA'
io.stdout:setvbuf("line")
local ticks = 0
local tick = Sample.Tick
function Sample:Tick(dt)
    ticks = ticks + 1
    tick(self, dt)
end
local seenW = false
local mode
function Game_GC()
    local m = string.format("MODE menu %s paused %s", tostring(KMENU.Active()), tostring(Game.Paused == true))
    if m ~= mode then
        mode = m
        print(m)
    end
    if INP.Key(118) == 1 then print("F7") end
    local w = INP.Key(87)
    if w == 1 and not seenW then
        print(string.format("W action %s", tostring(INP.GetActionStatus() % 4 >= 2)))
    end
    seenW = w == 1
    if INP.Key(120) == 1 then
        local x = Player:Position()
        print(string.format("STATE ticks %d menu %s paused %s x %.3f", ticks, tostring(KMENU.Active()),
                            tostring(Game.Paused == true), x))
    end
    if INP.Key(119) == 1 then Exit() end
end
LUA

(cd / && exec timeout --foreground "$(time_left)" "$TREE/Bin/Grimhold" +map DM_Sacred >"$TREE/out" 2>&1) &
GAME=$!
WIN=
for _ in $(seq 1 600); do
    grep -q "^Playing DM_Sacred" "$TREE/out" 2>/dev/null && WIN=$(xdotool search --onlyvisible --name "" 2>/dev/null | tail -1)
    [ -n "$WIN" ] && break
    sleep 0.1
done
[ -n "$WIN" ] || { cat "$TREE/out"; echo "FAIL: the game did not reach the level within 60 s"; exit 1; }
xdotool windowactivate --sync "$WIN" 2>/dev/null || xdotool windowfocus --sync "$WIN"
for _ in $(seq 1 120); do
    grep -q "^F7" "$TREE/out" && break
    xdotool key F7
    sleep 0.25
done
grep -q "^F7" "$TREE/out" || { cat "$TREE/out"; echo "FAIL: the game never saw a key"; exit 1; }

# The state after the game took a key that was sent now (waits for the
# answer by time, not by frames).
state() {
    local before
    before=$(grep -c "^STATE" "$TREE/out")
    xdotool key F9
    for _ in $(seq 1 600); do
        [ "$(grep -c "^STATE" "$TREE/out")" -gt "$before" ] && { grep "^STATE" "$TREE/out" | tail -1; return; }
        sleep 0.05
    done
    echo "no answer in 30 s"
}
# Pixels of the screen: the pause page's colour around the middle, and how
# much of the floor's box (below the horizon) is lit.
shot() {
    import -window "$WIN" "$TREE/shot.png" 2>/dev/null
    convert "$TREE/shot.png" "$TREE/shot.ppm" 2>/dev/null
    python3 - "$TREE/shot.ppm" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
parts, at = [], 0
while len(parts) < 4:
    while data[at:at + 1].isspace(): at += 1
    start = at
    while not data[at:at + 1].isspace(): at += 1
    parts.append(data[start:at])
w, h = int(parts[1]), int(parts[2])
px = data[at + 1:]
rgb = lambda x, y: px[(y * w + x) * 3:(y * w + x) * 3 + 3]
near = lambda c, t, d: all(abs(a - b) <= d for a, b in zip(c, t))
page = sum(1 for y in range(h // 2 - 50, h // 2 + 40) for x in range(w // 2 - 250, w // 2 + 250)
           if near(rgb(x, y), (255, 230, 140), 40))
cells = [(x, y) for y in range(int(560 * h / 768), int(680 * h / 768), 2) for x in range(int(100 * w / 1024), int(924 * w / 1024), 2)]
floor = sum(1 for x, y in cells if sum(rgb(x, y)) > 30) * 100 // len(cells)
print(page, floor)
PY
}
# Waits until the game's last MODE line holds the text (60 s at most).
mode_until() { # text
    for _ in $(seq 1 1200); do
        grep "^MODE" "$TREE/out" | tail -1 | grep -q "$1" && return 0
        sleep 0.05
    done
    echo "no MODE line with \"$1\" in 60 s: $(grep "^MODE" "$TREE/out" | tail -1)" >&2
    return 1
}
# The state once the mode holds the text.
state_when() { # text
    mode_until "$1"
    state
}
# Screenshots until the pause page shows, or does not (30 s at most).
shot_until() { # page|plain
    local r
    for _ in $(seq 1 60); do
        r=$(shot)
        read -r PAGE FLOOR <<<"$r"
        if [ "$1" = page ]; then [ "${PAGE:-0}" -ge 50 ] && break; else [ "${PAGE:-1}" -eq 0 ] && [ "${FLOOR:-0}" -ge 90 ] && break; fi
        sleep 0.5
    done
    echo "$r"
}
ticks_of() { sed -n 's/.*ticks \([0-9]*\).*/\1/p' <<<"$1"; }
x_of() { sed -n 's/.* x \(.*\)/\1/p' <<<"$1"; }

S=$(state_when "menu false paused false")
check_contains "the start menu gave way to the game" "$S" "menu false paused false"
read -r PAGE FLOOR <<<"$(shot_until plain)"
[ "${PAGE:-1}" -eq 0 ] && [ "${FLOOR:-0}" -ge 90 ] && echo "ok: the level is drawn, no pause page ($FLOOR % floor)" ||
    fail "the level is not drawn plainly at the start (page $PAGE, floor $FLOOR %)"
# Held until the game has seen it (slow frames on a loaded machine).
xdotool keydown w
for _ in $(seq 1 100); do grep -q "^W action" "$TREE/out" && break; sleep 0.1; done
xdotool keyup w
check_eq "the forward key's action is on in the frame the key goes down" "W action true" "$(grep "^W action" "$TREE/out" | head -1)"

# ------------------------------------------------------------ Escape
xdotool key Escape
S1=$(state_when "menu true")
check_contains "Escape opens the menu" "$S1" "menu true"
read -r PAGE FLOOR <<<"$(shot_until page)"
[ "${PAGE:-0}" -ge 50 ] && echo "ok: the pause page shows ($PAGE pixels)" || fail "no pause page ($PAGE pixels)"
[ "${FLOOR:-100}" -le 5 ] && echo "ok: the world is not drawn behind it" || fail "the world shows behind the pause page ($FLOOR % floor)"
# The forward key held until the game has seen it go down, and for two of
# the game's answers more.
W=$(grep -c "^W action" "$TREE/out")
xdotool keydown w
for _ in $(seq 1 300); do [ "$(grep -c "^W action" "$TREE/out")" -gt "$W" ] && break; sleep 0.1; done
state >/dev/null
S2=$(state)
xdotool keyup w
[ "$(ticks_of "$S2")" = "$(ticks_of "$S1")" ] && echo "ok: no game time passes under the menu" ||
    fail "the game ticked under the menu ($S1 / $S2)"
[ "$(x_of "$S2")" = "$(x_of "$S1")" ] && echo "ok: the keys do not walk under the menu" || fail "the player moved under the menu ($S1 / $S2)"
xdotool key Escape
S3=$(state_when "menu false paused false")
check_contains "Escape again goes back to the game" "$S3" "menu false paused false"
for _ in $(seq 1 60); do [ "$(ticks_of "$S3")" -gt "$(ticks_of "$S2")" ] && break; S3=$(state); done
[ "$(ticks_of "$S3")" -gt "$(ticks_of "$S2")" ] && echo "ok: the game ticks again" || fail "the game stays stopped ($S2 / $S3)"
read -r PAGE FLOOR <<<"$(shot_until plain)"
[ "${PAGE:-1}" -eq 0 ] && [ "${FLOOR:-0}" -ge 90 ] && echo "ok: the level is drawn again" ||
    fail "the level is not back (page $PAGE, floor $FLOOR %)"
# Held until the player has walked a metre (a loaded machine's frames are
# slow), a minute at most.
xdotool keydown w
WALKED=1
for _ in $(seq 1 200); do
    S4=$(state)
    python3 -c "import sys; sys.exit(0 if float('$(x_of "$S4")') - float('$(x_of "$S3")') > 1 else 1)" && { WALKED=0; break; }
    sleep 0.2
done
xdotool keyup w
[ $WALKED -eq 0 ] && echo "ok: the forward key walks again" || fail "the player does not walk after the menu ($S3 / $S4)"

# ------------------------------------------------------------ pause key
xdotool key Pause
P1=$(state_when "paused true")
check_contains "the pause key pauses the game" "$P1" "menu false paused true"
read -r PAGE FLOOR <<<"$(shot_until page)"
[ "${PAGE:-0}" -ge 50 ] && echo "ok: the game says it is paused" || fail "nothing says the game is paused ($PAGE pixels)"
state >/dev/null
P2=$(state)
[ "$(ticks_of "$P2")" = "$(ticks_of "$P1")" ] && echo "ok: no game time passes in the pause" || fail "the game ticked in the pause ($P1 / $P2)"
xdotool key Escape
state >/dev/null
check_contains "Escape in the pause opens no menu" "$(state)" "menu false paused true"
xdotool key Pause
P3=$(state_when "paused false")
check_contains "the pause key goes on" "$P3" "menu false paused false"
for _ in $(seq 1 60); do [ "$(ticks_of "$P3")" -gt "$(ticks_of "$P2")" ] && break; P3=$(state); done
[ "$(ticks_of "$P3")" -gt "$(ticks_of "$P2")" ] && echo "ok: the game ticks after the pause" || fail "the game stays paused ($P3)"

xdotool key F8
for _ in $(seq 1 50); do kill -0 "$GAME" 2>/dev/null || break; sleep 0.1; done
wait "$GAME"
RC=$?
GAME=
check_eq "the game ends through the script" "0" "$RC"
OUT=$(cat "$TREE/out")
case "$OUT" in *"Script Error"*) fail "the sample scripts ran into a script error" ;; *) echo "ok: no script error" ;; esac
[ "$FAILED" -eq 0 ] || echo "$OUT"
[ "$FAILED" -eq 0 ] || { echo "$FAILED checks failed"; exit 1; }
echo "all checks passed"
