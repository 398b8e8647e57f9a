#!/usr/bin/env bash
# The front end's multiplayer pages with the real programs under a virtual
# X display, driven with xdotool:
#   MenuServerBrowser.sh BUILD join    a GHServer of the local network (a
#       port of 3455 to 3465) is listed on the "Multiplayer" page from
#       127.0.0.1 with its name; a click on its row picks it and "Join"
#       reaches play on DM_Sacred.
#   MenuServerBrowser.sh BUILD start   "Create server", then "Start": the
#       listen server answers true and quakestat reads it on the port; with
#       the menu's public switch off (Cfg.PublicServer unset) it sends the
#       listing master of its config.ini nothing in its first 100 frames,
#       and started again with the switch on it sends it a heartbeat.
set -u
BUILD=$1
MODE=${2:-join}
source "$(dirname "$0")/common.sh"
# The game's local-network ports (3455 to 3465, and their status ports) are
# fixed: in a network namespace of its own the test holds them alone, and
# another checkout's run on the same machine cannot take the port chosen
# below before the server binds it.
own_network_script "$0" "$@"
for tool in Xvfb xdotool import convert python3; do
    command -v $tool >/dev/null || { echo "skipped: $tool missing"; exit 77; }
done
[ "$MODE" = start ] && { command -v quakestat >/dev/null || { echo "skipped: quakestat missing"; exit 77; }; }
make_tree "$BUILD"
XVFB= GAME= SERVER=
trap 'launcher_death_report "$TREE/client/Bin"; kill $GAME $SERVER $XVFB 2>/dev/null; wait_programs || STOP_FAILED=1; rm -rf "$TREE"; [ -z "${STOP_FAILED:-}" ] || exit 1' EXIT
start_virtual_display 601 649 800x600
export ALSOFT_DRIVERS=null
# A port of the local-network range that nothing uses now.
PORT=
for p in $(seq 3465 -1 3456); do
    (ss -Hlnu "sport = :$p"; ss -Hlnu "sport = :$((p + 123))") 2>/dev/null | grep -q . || { PORT=$p; break; }
done
[ -n "$PORT" ] || { echo "skipped: every port of 3456 to 3465 is in use"; exit 77; }
PIXELS="$(dirname "$0")/pixels.py"

mkdir -p "$TREE/client" && cp -r "$TREE/Bin" "$TREE/client/Bin" && ln -s ../Data "$TREE/client/Data"
if [ "$MODE" = join ]; then
    printf '%b\n' "ServerPort = $PORT\nMaxPlayers = 8\nServerName = \"Sample arena\"" > "$TREE/Bin/config.ini"
    (cd / && SDL_VIDEODRIVER=offscreen DISPLAY= exec timeout --foreground "$(time_left)" "$TREE/Bin/GHServer" </dev/null >"$TREE/server.out" 2>&1) &
    SERVER=$!
    wait_for "$TREE/server.out" "Serving" 20 || { cat "$TREE/server.out"; echo "FAIL: the server did not start"; exit 1; }
else
    # A stand-in listing master that prints every heartbeat it gets.
    MPORT=$(free_port)
    (exec timeout --foreground "$(time_left)" python3 - "$MPORT" >"$TREE/master.out" 2>&1 <<'PY') &
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", int(sys.argv[1])))
print("MASTER READY", flush=True)
while True:
    d = s.recv(2048)
    if d.startswith(b"\\heartbeat\\"):
        print("HEARTBEAT " + d.decode("latin-1"), flush=True)
PY
    SERVER=$!
    wait_for "$TREE/master.out" "MASTER READY" 20 || { echo "FAIL: the stand-in master did not start"; exit 1; }
    printf '%b\n' "ServerPort = $PORT\nMaxPlayers = 8\nServerName = \"Listen arena\"\nListingMaster = \"127.0.0.1:$MPORT\"" \
        > "$TREE/client/Bin/config.ini"
fi

# The pick of the browser is printed when it changes; F7 answers, F8 ends.
cat >> "$TREE/Data/LScripts/Loader.lua" <<'LUA'
io.stdout:setvbuf("line")
print("READY")
local pick, screen
function Game_GC()
    if INP.Key(118) == 1 then print("F7") end
    local p = KMENU.GetSelectedServerIP() .. ":" .. tostring(KMENU.GetSelectedServerPort())
    if p ~= pick then pick = p print("PICK " .. p) end
    local s = KilnMenu.Screen == MultiplayerMenu and "Multiplayer" or KilnMenu.Screen == CreateServerMenu and "Create" or "other"
    if s ~= screen then screen = s print("SCREEN " .. s) end
    if INP.Key(119) == 1 then Exit() end
    -- The frames after the menu's first "Start"; once the mark exists, the
    -- page's "Start" again with its public switch on.
    if CreateServerMenu and not startWrapped then
        startWrapped = true
        local start = CreateServerMenu.Start
        function CreateServerMenu:Start() start(self) started = started or 0 end
    end
    if started then
        started = started + 1
        if started == 100 then print("FRAMES AFTER START 100") end
        local mark = os.getenv("GH_PUBLIC_MARK")
        if started > 100 and not again and mark and io.open(mark) then
            again = true
            Cfg.PublicServer = true
            CreateServerMenu:Start()
        end
    end
end
LUA
(cd / && GH_PUBLIC_MARK="$TREE/public.mark" exec timeout --foreground "$(time_left)" "$TREE/client/Bin/Grimhold" \
    >"$TREE/out" 2>&1) &
GAME=$!
wait_for_out "READY" || { cat "$TREE/out"; echo "FAIL: the launcher's window did not appear"; exit 1; }
launcher_focused || { cat "$TREE/out"; echo "FAIL: the game window did not take the keyboard"; exit 1; }
key_until_out F7 F7 || { cat "$TREE/out"; echo "FAIL: the game never saw a key"; exit 1; }

# The menu cursor moves by the mouse's relative motion: the mouse is moved
# by steps until the cursor stands at x, y.
cursor() {
    window_shot "$WIN" "$TREE/cur.png" && convert "$TREE/cur.png" "$TREE/cur.ppm" 2>/dev/null || return
    python3 "$PIXELS" cursor "$TREE/cur.ppm"
}
move_to() { # x y
    local at dx dy end=$((SECONDS + $(time_left)))
    for _ in $(seq 1 12); do
        [ "$SECONDS" -lt "$end" ] || return 1
        at=$(cursor)
        [ -n "$at" ] || { sleep 0.2; continue; }
        read -r cx cy <<<"$at"
        dx=$(($1 - cx)); dy=$(($2 - cy))
        [ "${dx#-}" -le 1 ] && [ "${dy#-}" -le 1 ] && return 0
        xdotool mousemove_relative -- $((dx * 2 / 3)) $((dy * 2 / 3))
        for _ in $(seq 1 40); do [ "$(cursor)" != "$at" ] || [ "$SECONDS" -ge "$end" ] && break; sleep 0.1; done
    done
    return 1
}
click() { # x y
    move_to "$1" "$2" || fail "the menu cursor did not reach $1, $2 (at $(cursor))"
    xdotool click 1
}
count() {
    window_shot "$WIN" "$TREE/shot.png" && convert "$TREE/shot.png" "$TREE/shot.ppm" 2>/dev/null || return
    python3 "$PIXELS" count "$TREE/shot.ppm" "$@"
}
xdotool mousemove --window "$WIN" 400 300

if [ "$MODE" = join ]; then
    # "Multiplayer" at menu y 380: pixel 297 at 800 x 600.
    click 400 309
    wait_for_out "SCREEN Multiplayer" || fail "\"Multiplayer\" did not open its page"
    # The first row, in the list's colour 0xD2BE8C, below the header
    # (menu top 130).
    ROW=0
    for _ in $(seq 1 60); do
        ROW=$(count 40 128 380 150 210 190 140 40)
        [ "${ROW:-0}" -ge 30 ] && break
        sleep 0.5
    done
    [ "${ROW:-0}" -ge 30 ] && echo "ok: the page lists a server ($ROW pixels)" || fail "no server row on the page ($ROW)"
    click 120 139
    wait_for_out "PICK 127.0.0.1:$PORT" && echo "ok: the row picked is the server on 127.0.0.1:$PORT" ||
        fail "the row did not pick the server ($(grep '^PICK' "$TREE/out" | tail -1))"
    # "Join" at menu (160, 640): pixels from (125, 500).
    click 150 510
    wait_for_out "Playing DM_Sacred" && echo "ok: \"Join\" reaches play on DM_Sacred" || fail "\"Join\" did not reach play"
    wait_for "$TREE/server.out" "connected" 20 && echo "ok: the server took the client" || fail "the server saw no client"
else
    # "Create server" at menu y 460: pixel 359. On its page DM_Sacred, the
    # second available map, goes to the server's maps with ">"; then
    # "Start" (from menu (700, 600): pixels from (547, 469)).
    click 400 371
    wait_for_out "SCREEN Create" || fail "\"Create server\" did not open its page"
    click 120 259
    click 342 248
    click 580 482
    wait_for_out "StartServer true" && echo "ok: StartServer answers true" || fail "StartServer did not answer true"
    Q=
    END=$((SECONDS + $(time_left)))
    while [ "$SECONDS" -lt "$END" ]; do
        Q=$(quakestat -gs4 "127.0.0.1:$PORT" 2>&1)
        case "$Q" in *"Listen arena"*) break ;; esac
        sleep 0.5
    done
    check_contains "quakestat reads the listen server" "$Q" "Listen arena"
    check_contains "on DM_Sacred" "$Q" "DM_Sacred"
    # A public listen game sends its first heartbeat in its first frames.
    wait_for_out "FRAMES AFTER START 100" || fail "the listen game did not run 100 frames"
    grep -q "^HEARTBEAT" "$TREE/master.out" && fail "the listen game with the public switch off reported to the master" ||
        echo "ok: the listen game with the public switch off sends the master nothing"
    touch "$TREE/public.mark"
    END=$((SECONDS + $(time_left)))
    until [ "$(count_out "StartServer true")" -ge 2 ] || [ "$SECONDS" -ge "$END" ]; do sleep 0.1; done
    wait_for "$TREE/master.out" "^HEARTBEAT .heartbeat.$PORT.gamename.grimholdpc" "$(time_left)" &&
        echo "ok: started again with the switch on, it sends the master its heartbeat" ||
        fail "the listen game with the public switch on sent the master no heartbeat"
fi

xdotool key F8
wait_for_end "$GAME"
wait "$GAME"
GAME=
OUT=$(cat "$TREE/out")
case "$OUT" in *"Script Error"*) fail "the scripts ran into a script error" ;; *) echo "ok: no script error" ;; esac
[ "$FAILED" -eq 0 ] || { echo "$OUT"; [ -n "$SERVER" ] && cat "$TREE/server.out"; }
[ "$FAILED" -eq 0 ] || { echo "$FAILED checks failed"; exit 1; }
echo "all checks passed"
