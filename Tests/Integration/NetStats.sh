#!/usr/bin/env bash
# The network statistics on screen: the dedicated server on the sample
# level and a launcher on render device DEVICE, in a window of a virtual X
# display, joined with "+connect". NET.SetStatsShow(true) prints the
# statistics text in green (0xFF00FF00) from (30, 30) of the 800 x 600
# virtual screen; NET.SetStatsShow(false) takes it away again.
#   NetStats.sh BUILD DEVICE
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
DEVICE=$2
for tool in Xvfb xdotool import; do
    command -v $tool >/dev/null || { echo "skipped: $tool missing"; exit 77; }
done
[ -e "$BUILD/Bin/Grimhold" ] && [ -e "$BUILD/Bin/GHServer" ] || { echo "FAIL: the programs were not built"; exit 1; }
make_tree "$BUILD"
mkdir -p "$TREE/client" && cp -r "$TREE/Bin" "$TREE/client/Bin" && ln -s ../Data "$TREE/client/Data"
XVFB= SERVER= CLIENT=
trap 'kill $CLIENT $SERVER $XVFB 2>/dev/null; wait_programs || STOP_FAILED=1; rm -rf "$TREE"; [ -z "${STOP_FAILED:-}" ] || exit 1' EXIT
start_virtual_display $((911 + 25 * (DEVICE - 1))) $((935 + 25 * (DEVICE - 1))) 1024x768
export ALSOFT_DRIVERS=null
PORT=$(free_port)

# The client shows the statistics while the file "on" exists and hides them
# once "off" does, saying so each time.
cat >> "$TREE/Data/LScripts/Loader.lua" <<'LUA'
local stats
local tick = Multiplayer.ClientTick
function Multiplayer:ClientTick(dt)
    tick(self, dt)
    local function exists(name)
        local f = io.open((os.getenv("GH_STATS_MARKS") or "") .. "/" .. name)
        if f then f:close() return true end
        return false
    end
    local want = exists("on") and not exists("off")
    if want ~= stats then
        stats = want
        NET.SetStatsShow(want)
        print("STATS " .. (want and "SHOWN" or "HIDDEN"))
        io.stdout:flush()
    end
end
LUA

printf '%b\n' "ServerPort = $PORT\nMaxPlayers = 8" > "$TREE/Bin/config.ini"
printf 'RenderDevice = %s\n' "$DEVICE" > "$TREE/client/Bin/config.ini"
(cd / && SDL_VIDEODRIVER=offscreen DISPLAY= exec timeout --foreground "$(time_left)" "$TREE/Bin/GHServer" </dev/null >"$TREE/server.out" 2>&1) &
SERVER=$!
wait_for "$TREE/server.out" "Serving" 60 || { cat "$TREE/server.out"; echo "FAIL: the server did not start"; exit 1; }
export GH_STATS_MARKS="$TREE"
(cd / && exec timeout --foreground "$(time_left)" "$TREE/client/Bin/Grimhold" +connect "127.0.0.1:$PORT" >"$TREE/out" 2>&1) &
CLIENT=$!
wait_for "$TREE/out" "Playing DM_Sacred" 60 || { cat "$TREE/out"; echo "FAIL: the client did not reach play"; exit 1; }
wait_for "$TREE/out" "STATS HIDDEN" 30 || { cat "$TREE/out"; echo "FAIL: the client's script did not run"; exit 1; }
# The client's window, once it reports it shown with the keyboard and a
# frame run (it may be mapped some time after the lines above).
launcher_focused "$CLIENT" || { tail -40 "$TREE/out"; echo "FAIL: no window"; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$WIN")"

PIXELS="$(dirname "$0")/pixels.py"
# The text's corner: from (30, 30) to (400, 200) of the 800 x 600 screen.
X0=$((30 * WIDTH / 800)); X1=$((400 * WIDTH / 800))
Y0=$((30 * HEIGHT / 600)); Y1=$((200 * HEIGHT / 600))
green() {
    import -window "$WIN" -depth 8 "$TREE/shot.ppm" 2>/dev/null || { echo -1; return; }
    python3 "$PIXELS" count "$TREE/shot.ppm" $X0 $Y0 $X1 $Y1 0 255 0 40
}
# Screenshots until the condition on G holds, 45 s at most.
green_until() { # condition
    local end=$((SECONDS + 45))
    while :; do
        G=$(green)
        eval "$1" && return
        [ "$SECONDS" -lt "$end" ] || return
        sleep 0.2
    done
}

G=$(green)
BEFORE=$G
[ "${BEFORE:-1}" -lt 20 ] && echo "ok: no statistics before they are asked for ($BEFORE green pixels)" ||
    fail "green text before the statistics were asked for ($BEFORE)"
touch "$TREE/on"
wait_for "$TREE/out" "STATS SHOWN" 30 || fail "the client did not show the statistics"
green_until '[ "${G:-0}" -ge 200 ]'
[ "${G:-0}" -ge 200 ] && echo "ok: NET.SetStatsShow(true) prints the statistics ($G green pixels)" ||
    fail "no statistics text on screen ($G green pixels)"
touch "$TREE/off"
wait_for "$TREE/out" "STATS HIDDEN" 30 || fail "the client did not hide the statistics"
green_until '[ "${G:-1}" -le "$BEFORE" ]'
[ "${G:-1}" -le "$BEFORE" ] && echo "ok: NET.SetStatsShow(false) takes them away ($G green pixels)" ||
    fail "the statistics stayed on screen ($G green pixels)"

case "$(cat "$TREE/out")" in *"Script Error"*) fail "a script error" ;; *) echo "ok: no script error" ;; esac
[ "$FAILED" -eq 0 ] || { cat "$TREE/out"; echo "$FAILED checks failed"; exit 1; }
echo "all checks passed"
