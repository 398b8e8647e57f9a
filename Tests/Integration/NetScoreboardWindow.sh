#!/usr/bin/env bash
# The scoreboard over the network as a player sees it: the dedicated server
# on the sample level and a launcher in a window of a virtual X display
# joined with "+connect". While Tab is held (xdotool) the window shows the
# table's header in red at row trunc((100 + 16) x sy) and the player's row
# below it in 0xFFFFBA7A; released, a frame without either.
#   NetScoreboardWindow.sh BUILD
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
for tool in Xvfb xdotool import convert; do
    command -v $tool >/dev/null || { echo "skipped: $tool missing"; exit 77; }
done
[ -e "$BUILD/Bin/Grimhold" ] && [ -e "$BUILD/Bin/GHServer" ] || { echo "FAIL: the programs were not built"; exit 1; }
make_tree "$BUILD"
mkdir -p "$TREE/client" && cp -r "$TREE/Bin" "$TREE/client/Bin" && ln -s ../Data "$TREE/client/Data"
XVFB= SERVER= CLIENT=
trap 'kill $CLIENT $SERVER $XVFB 2>/dev/null; wait_programs || STOP_FAILED=1; rm -rf "$TREE"; [ -z "${STOP_FAILED:-}" ] || exit 1' EXIT
start_virtual_display 551 599
export ALSOFT_DRIVERS=null
PORT=$(free_port)
printf '%b\n' "ServerPort = $PORT\nMaxPlayers = 8" > "$TREE/Bin/config.ini"
(cd / && SDL_VIDEODRIVER=offscreen DISPLAY= exec timeout --foreground "$(time_left)" "$TREE/Bin/GHServer" </dev/null >"$TREE/server.out" 2>&1) &
SERVER=$!
wait_for "$TREE/server.out" "Serving" 60 || { cat "$TREE/server.out"; echo "FAIL: the server did not start"; exit 1; }
(cd / && exec timeout --foreground "$(time_left)" "$TREE/client/Bin/Grimhold" +connect "127.0.0.1:$PORT" >"$TREE/out" 2>&1) &
CLIENT=$!
wait_for "$TREE/out" "Playing DM_Sacred" 60 || { cat "$TREE/out"; echo "FAIL: the client did not reach play"; exit 1; }
wait_for "$TREE/out" "Scoreboard lists 1: 0" 30 || { cat "$TREE/out"; echo "FAIL: no row from the server"; exit 1; }
echo "ok: the client plays and lists the server's row"
# The client's window, once it reports it shown with the keyboard and a
# frame run (it may be mapped some time after the lines above).
launcher_focused "$CLIENT" || { tail -40 "$TREE/out"; echo "FAIL: no window"; exit 1; }
xdotool windowactivate --sync "$WIN" 2>/dev/null || xdotool windowfocus --sync "$WIN"
eval "$(xdotool getwindowgeometry --shell "$WIN")"

PIXELS="$(dirname "$0")/pixels.py"
# Without teams the table is 824 x 508 at (100, 100); the header's first
# column spans x 100 to 325 (scaled).
X0=$((100 * WIDTH / 1024)); X1=$((325 * WIDTH / 1024))
HEADER=$((116 * HEIGHT / 768))
ROW=$((145 * HEIGHT / 768)); ROW_END=$((200 * HEIGHT / 768))
# One screenshot: pixels near red in the header's row and above it, near
# the row colour in the player's row.
measure() {
    RED= RED_ABOVE= ORANGE=
    import -window "$WIN" -depth 8 "$TREE/shot.ppm" 2>/dev/null || return
    read -r RED RED_ABOVE ORANGE <<<"$(python3 "$PIXELS" count "$TREE/shot.ppm" \
        $X0 $HEADER $X1 $((HEADER + 24)) 255 0 0 30 $X0 0 $X1 $((HEADER - 2)) 255 0 0 30 \
        $X0 $ROW $X1 $ROW_END 255 186 122 30)"
}
# Screenshots until the condition holds, 45 s at most.
measure_until() { # condition
    local end=$((SECONDS + 45))
    while :; do
        measure
        eval "$1" && return
        [ "$SECONDS" -lt "$end" ] || return
        sleep 0.2
    done
}

xdotool keydown Tab
wait_for "$TREE/out" "Scoreboard shown" 30 || fail "holding Tab did not show the scoreboard"
measure_until '[ "${RED:-0}" -ge 20 ] && [ "${ORANGE:-0}" -ge 20 ]'
[ "${RED:-0}" -ge 20 ] && echo "ok: the header shows in red at its row ($RED pixels)" || fail "no red header at row $HEADER ($RED)"
check_eq "nothing red above the header's row" "0" "${RED_ABOVE:-x}"
[ "${ORANGE:-0}" -ge 20 ] && echo "ok: the player's row shows in 0xFFFFBA7A ($ORANGE pixels)" || fail "no player row ($ORANGE)"
xdotool keyup Tab
wait_for "$TREE/out" "Scoreboard hidden" 30 || fail "releasing Tab did not hide the scoreboard"
measure_until '[ "${RED:-1}" -eq 0 ] && [ "${ORANGE:-1}" -eq 0 ]'
check_eq "released, no header" "0" "${RED:-x}"
check_eq "released, no player row" "0" "${ORANGE:-x}"

[ "$FAILED" -eq 0 ] || { cat "$TREE/out"; echo "$FAILED checks failed"; exit 1; }
echo "all checks passed"
