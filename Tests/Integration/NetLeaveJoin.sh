#!/usr/bin/env bash
# Escape leaves a join that is still synchronising, through the real
# programs: a launcher in a window of a virtual X display joins the
# dedicated server on the sample level through a relay that stops passing
# the server's datagrams once the client begins loading the map, so the
# server's word that the world is there never comes and the client stays
# synchronising. Escape there takes the client back to the main menu, its
# connection closed, by the frame after the key went down, and the menu
# stays when the key goes up; the client's leaving reaches the server,
# which frees the slot.
#   NetLeaveJoin.sh BUILD
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
for tool in Xvfb xdotool python3; do
    command -v $tool >/dev/null || { echo "skipped: $tool missing"; exit 77; }
done
[ -e "$BUILD/Bin/Grimhold" ] && [ -e "$BUILD/Bin/GHServer" ] && [ -e "$BUILD/Bin/Lumen10.so" ] ||
    { echo "FAIL: the programs were not built"; exit 1; }
make_tree "$BUILD"
[ -n "${KEEP_TREE:-}" ] && echo "tree: $TREE"
mkdir -p "$TREE/client" && cp -r "$TREE/Bin" "$TREE/client/Bin" && ln -s ../Data "$TREE/client/Data"
XVFB= SERVER= GAME= RELAY=
# The launcher ends while its display is still there.
trap 'exec {SERVER_IN}>&- 2>/dev/null; kill $GAME $RELAY $SERVER 2>/dev/null; wait_programs -- $GAME $RELAY $SERVER || STOP_FAILED=1
      kill $XVFB 2>/dev/null; wait_programs || STOP_FAILED=1; [ -n "${KEEP_TREE:-}" ] || rm -rf "$TREE"; [ -z "${STOP_FAILED:-}" ] || exit 1' EXIT
start_virtual_display 1461 1500 800x600
export ALSOFT_DRIVERS=null
PORT=$(free_port)

# The client: on the map's load it says so and waits for the relay to be
# cut (the mark "cut"); from then on it reports every frame the state of
# Escape, whether the menu is up and whether it is still connected.
cat >> "$TREE/Data/LScripts/Loader.lua" <<LUA
if not (IsDedicatedServer and IsDedicatedServer()) then
    local function cut()
        local f = io.open("$TREE/cut")
        if f then f:close() return true end
        return false
    end
    local load = Game.LoadLevel
    local watching, frame = false, 0
    function Game:LoadLevel(...)
        if not NET.ClientConnected() then return load(self, ...) end
        print("JOIN LOADING")
        io.stdout:flush()
        local limit = os.time() + 120
        while not cut() and os.time() < limit do os.execute("sleep 0.05") end
        local r = load(self, ...)
        print("JOIN LOADED")
        io.stdout:flush()
        watching = true
        return r
    end
    local tick = Game_Tick
    function Game_Tick(dt)
        tick(dt)
        if not watching then return end
        frame = frame + 1
        print(string.format("JOINFRAME %d esc %d menu %s net %s", frame, INP.Key(27), tostring(KMENU.Active()),
                            tostring(NET.ClientConnected())))
        io.stdout:flush()
    end
    -- Each frame the menu draws, once the join is being watched: which page.
    local version = KilnMenu_PrintGameVersion
    function KilnMenu_PrintGameVersion()
        version()
        if not watching then return end
        print("MENUFRAME " .. (KilnMenu.Screen == MainMenu and "main" or "other") .. " net " ..
              tostring(NET.ClientConnected()))
        io.stdout:flush()
    end
end
LUA

# The relay: passes datagrams both ways, the server's only while the mark
# "cut" does not exist; it reports the port it listens on.
cat > "$TREE/relay.py" <<'PY'
import os, select, socket, sys
server = ("127.0.0.1", int(sys.argv[1]))
mark = sys.argv[2]
front = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
front.bind(("127.0.0.1", 0))
back = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
back.bind(("127.0.0.1", 0))
print("RELAY %d" % front.getsockname()[1], flush=True)
client = None
while True:
    for s in select.select([front, back], [], [])[0]:
        data, sender = s.recvfrom(65536)
        if s is front:
            client = sender
            back.sendto(data, server)
        elif client and not os.path.exists(mark):
            front.sendto(data, client)
PY

printf 'ServerPort = %s\nMaxPlayers = 8\n' "$PORT" > "$TREE/Bin/config.ini"
printf 'RenderDevice = 2\n' > "$TREE/client/Bin/config.ini"
rm -f "$TREE/server.in"
mkfifo "$TREE/server.in"
(cd / && SDL_VIDEODRIVER=offscreen DISPLAY= exec timeout --foreground "$(time_left)" "$TREE/Bin/GHServer" <"$TREE/server.in" \
    >"$TREE/server.out" 2>"$TREE/stderr") &
SERVER=$!
exec {SERVER_IN}>"$TREE/server.in"
wait_for "$TREE/server.out" "Serving DM_Sacred" 60 || { cat "$TREE/server.out"; echo "FAIL: the server did not start"; exit 1; }
(exec timeout --foreground "$(time_left)" python3 "$TREE/relay.py" "$PORT" "$TREE/cut" >"$TREE/relay.out" 2>&1) &
RELAY=$!
wait_for "$TREE/relay.out" "^RELAY [0-9]" 30 || { cat "$TREE/relay.out"; echo "FAIL: the relay did not start"; exit 1; }
RPORT=$(sed -n 's/^RELAY \([0-9]*\)$/\1/p' "$TREE/relay.out")

(cd / && exec timeout --foreground "$(time_left)" "$TREE/client/Bin/Grimhold" +connect "127.0.0.1:$RPORT" >"$TREE/out" 2>&1) &
GAME=$!
wait_for "$TREE/out" "^JOIN LOADING" 90 || { cat "$TREE/out"; echo "FAIL: the client was not sent the map"; exit 1; }
touch "$TREE/cut"
wait_for "$TREE/out" "^JOIN LOADED" 120 || { cat "$TREE/out"; echo "FAIL: the client did not load the map"; exit 1; }
wait_for "$TREE/out" "^JOINFRAME .* net true" 60 && echo "ok: the client loaded the map and waits for the world" ||
    fail "the client is not connected after its load"
launcher_focused || { tail -20 "$TREE/out"; echo "FAIL: the launcher's window did not take the keyboard"; exit 1; }

xdotool keydown Escape
wait_for "$TREE/out" "^JOINFRAME [0-9]* esc [12] " 60 && echo "ok: the client sees Escape go down" ||
    fail "the client did not see Escape"
# The frame after: the game's tick (while it still runs) or the menu's
# drawing is the next line, and the join is left.
wait_for "$TREE/out" "^MENUFRAME" 60
NEXT=$(grep -A1 -m1 "^JOINFRAME [0-9]* esc [12] " "$TREE/out" | tail -1)
case "$NEXT" in
    "JOINFRAME "*" menu true net false" | "MENUFRAME main net false")
        echo "ok: by the next frame the join is left and the menu is up ($NEXT)" ;;
    *) fail "the frame after Escape went down: $NEXT" ;;
esac
# Escape goes up over the menu, which stays: ten frames of it after the
# release, on its main page (a page that goes back to the game would take
# Escape's release for its Back button).
MENU=$(grep -c "^MENUFRAME" "$TREE/out")
xdotool keyup Escape
END=$((SECONDS + 60))
until [ "$(grep -c "^MENUFRAME" "$TREE/out")" -ge $((MENU + 10)) ] || [ "$SECONDS" -ge "$END" ]; do sleep 0.1; done
[ "$(grep -c "^MENUFRAME" "$TREE/out")" -ge $((MENU + 10)) ] && echo "ok: the menu stays after Escape goes up" ||
    fail "the menu went with Escape's release"
check_contains "it is the main menu" "$(grep "^MENUFRAME" "$TREE/out" | tail -1)" "MENUFRAME main net false"
wait_for "$TREE/server.out" "Client 0 left" 30 && echo "ok: the server frees the client's slot" ||
    fail "the server kept the client's slot"
grep -q "^Playing DM_Sacred" "$TREE/out" && fail "the client reached play"

case "$(cat "$TREE/out" "$TREE/server.out")" in *"Script Error"*) fail "a script error" ;; *) echo "ok: no script error" ;; esac
[ "$FAILED" -eq 0 ] || { grep -v '^JOINFRAME' "$TREE/out" | tail -30; cat "$TREE/server.out"; echo "$FAILED checks failed"; exit 1; }
echo "all checks passed"
