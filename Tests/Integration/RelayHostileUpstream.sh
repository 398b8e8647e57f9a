#!/usr/bin/env bash
# A relay node (a dedicated server on 127.0.0.2) whose upstream (on
# 127.0.0.3, RelayWatchers --frame-flood-relay) floods it, once the node has
# joined it, with full snapshots of 58 KB, 2,000 a second:
#  - the node drops it at its bound and names the reason once on standard
#    error, with the wait before it joins that upstream again (30 s);
#  - its game keeps at least half the tick rate it had before the flood,
#    over the flood and the five seconds after the drop, and at least a
#    third of it in every second of them (a node that reads its flood whole
#    ticks a few times a second for seconds);
#  - it has not joined the upstream again when the test ends.
#   RelayHostileUpstream.sh BUILD
set -u
. "$(dirname "$0")/common.sh"
own_network_script "$0" "$@"
BUILD=$1
WATCHERS=$BUILD/Tests/RelayWatchers
[ -e "$BUILD/Bin/GHServer" ] && [ -x "$WATCHERS" ] || { echo "FAIL: the programs were not built"; exit 1; }
for a in 127.0.0.2 127.0.0.3; do
    python3 -c "import socket,sys; s=socket.socket(); s.bind(('$a', 0))" 2>/dev/null ||
        { echo "skipped: the loopback address $a cannot be bound"; exit 77; }
done
# In the test's own network, TCP starts with large windows, as on a fast
# link: the flood then reaches the node as fast as it reads.
if [ -n "${GH_OWN_NETWORK:-}" ]; then
    echo "4096 8388608 33554432" > /proc/sys/net/ipv4/tcp_rmem 2>/dev/null
    echo "4096 8388608 33554432" > /proc/sys/net/ipv4/tcp_wmem 2>/dev/null
fi
make_tree "$BUILD"
export XDG_CONFIG_HOME="$TREE/config" XDG_RUNTIME_DIR="$TREE/run"
mkdir -p "$XDG_CONFIG_HOME" && mkdir -m 700 -p "$XDG_RUNTIME_DIR"
PIDS=()
cleanup() {
    for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; done
    wait_programs || STOP_FAILED=1
    rm -rf "$TREE"
    [ -z "${STOP_FAILED:-}" ] || exit 1
}
trap cleanup EXIT
trap '' PIPE
uptime_now() { cut -d' ' -f1 /proc/uptime; }
await() { # file pattern [count]
    local n=${3:-1}
    while [ "$(time_left)" -gt 5 ]; do
        [ "$(grep -c -E -- "$2" "$1" 2>/dev/null)" -ge "$n" ] && return 0
        sleep 0.1
    done
    return 1
}
# Waits for a line of the game's ticks at or after an uptime.
await_tick_at() { # uptime
    local last
    while [ "$(time_left)" -gt 5 ]; do
        last=$(grep '^TICKS' "$TREE/server.out" | tail -1 | cut -d' ' -f3)
        [ -n "$last" ] && awk -v a="$last" -v b="$1" 'BEGIN { exit !(a >= b) }' && return 0
        sleep 0.1
    done
    return 1
}

# The game's ticks: a line with the uptime every fifth.
lua_uptime >> "$TREE/Data/LScripts/Loader.lua"
cat >> "$TREE/Data/LScripts/Loader.lua" <<'LUA'
io.stdout:setvbuf("line")
local ticks = 0
local tick = Game_Tick
function Game_Tick(dt)
    if tick then tick(dt) end
    ticks = ticks + 1
    if ticks % 5 == 0 then print(string.format("TICKS %d %.3f", ticks, Uptime())) end
end
LUA

mkfifo "$TREE/flood.in"
(exec timeout --foreground "$(time_left)" "$WATCHERS" --frame-flood-relay 127.0.0.3 flood-pw 58 2000 "$TREE/go" \
    <"$TREE/flood.in" >"$TREE/flood.out" 2>&1) &
PIDS+=($!)
exec {FLOOD_IN}>"$TREE/flood.in"
printf 'ServerPort = %s\nIWTV = true\nIWTVDelay = 1000\nIWTVUpstream = "127.0.0.3"\nIWTVUpstreamPassword = "flood-pw"\n' \
    "$(free_port)" > "$TREE/Bin/config.ini"
mkfifo "$TREE/server.in"
(cd / && exec timeout --foreground "$(time_left)" "$TREE/Bin/GHServer" +interface 127.0.0.2 <"$TREE/server.in" \
    >"$TREE/server.out" 2>"$TREE/server.err") &
PIDS+=($!)
exec {SERVER_IN}>"$TREE/server.in"
await "$TREE/server.out" "Serving DM_Sacred" || { fail "the server did not start"; cat "$TREE/server.err"; exit 1; }
await "$TREE/flood.out" "^FEED 1 open" || { fail "the node did not join its upstream"; cat "$TREE/flood.out"; exit 1; }
# The rate before: forty lines (200 ticks, some four seconds) with the node
# joined and fed nothing.
FROM=$(uptime_now)
N=$(grep -c '^TICKS' "$TREE/server.out")
await "$TREE/server.out" "^TICKS" $((N + 40)) || { fail "the game does not tick"; exit 1; }
GO=$(uptime_now)
touch "$TREE/go"
await "$TREE/server.err" "dropped its upstream.*faster than they are served" ||
    { fail "the node did not drop its flooding upstream"; tail -5 "$TREE/server.err"; exit 1; }
DROP=$(uptime_now)
# Five seconds of the game after the drop (its own lines say when).
await_tick_at "$(awk -v t="$DROP" 'BEGIN { print t + 5 }')" || { fail "the game stopped after the drop"; exit 1; }
END=$(uptime_now)
grep "dropped its upstream" "$TREE/server.err" | sed 's/^/  /'
check_eq "the drop is named once" "1" "$(grep -c "dropped its upstream" "$TREE/server.err")"
check_contains "the node says when it joins again" "$(grep "dropped its upstream" "$TREE/server.err")" \
    "it joins its upstream again in 30 s"
grep -q "^FEED 1 closed" "$TREE/flood.out" && echo "ok: the upstream saw its connection end" ||
    fail "the upstream's connection did not end"
grep -q "^FEED 2" "$TREE/flood.out" && fail "the node joined its upstream again at once" ||
    echo "ok: the node has not joined its upstream again"

# The rates: before the flood, over the flood and the five seconds after the
# drop, and in each second of those (a loaded machine's share moves by a
# tenth or more; a node that reads its flood whole ticks a few times a
# second for seconds).
python3 - "$TREE/server.out" "$FROM" "$GO" "$DROP" "$END" <<'PY' || fail "the game's rate through the drop"
import sys
t = [float(l.split()[2]) for l in open(sys.argv[1]) if l.startswith("TICKS")]
start, go, drop, end = (float(v) for v in sys.argv[2:6])
def rate(a, b):
    inside = [x for x in t if a <= x <= b]
    return 5 * (len(inside) - 1) / (inside[-1] - inside[0]) if len(inside) > 1 else 0.0
before = rate(start, go)
through = rate(go, end)
seconds = [rate(a, a + 1) for a in [go + k for k in range(int(end - go))]]
lowest = min(seconds) if seconds else 0.0
print("ok: the game ticked %.1f times a second before the flood, %.1f over the flood (%.1f s to the drop) and the "
      "5 s after it, %.1f in its slowest second" % (before, through, drop - go, lowest))
sys.exit(0 if before > 0 and through >= 0.5 * before and lowest >= before / 3 else 1)
PY

printf 'quit\n' >&"$SERVER_IN"
[ "$FAILED" -eq 0 ] || { tail -n 20 "$TREE/server.out" "$TREE/server.err" "$TREE/flood.out"; exit 1; }
echo "all checks passed"
