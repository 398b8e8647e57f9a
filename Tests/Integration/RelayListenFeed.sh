#!/usr/bin/env bash
# A listen game with the relay on feeds a relay node: the launcher, started
# on 127.0.0.8 with Cfg.IWTV, hosts DM_Sacred as a listen server; a
# dedicated server on 127.0.0.9 with IWTVUpstream set to it joins its relay;
# spectators of the node are shown the host's level and its frames in order
# from a first full snapshot.
#   RelayListenFeed.sh BUILD
set -u
. "$(dirname "$0")/common.sh"
own_network_script "$0" "$@"
BUILD=$1
WATCHERS=$BUILD/Tests/RelayWatchers
[ -e "$BUILD/Bin/GHServer" ] && [ -e "$BUILD/Bin/Grimhold" ] && [ -x "$WATCHERS" ] ||
    { echo "FAIL: the programs were not built"; exit 1; }
for a in 127.0.0.8 127.0.0.9; do
    python3 -c "import socket; s=socket.socket(); s.bind(('$a', 0))" 2>/dev/null ||
        { echo "skipped: the loopback address $a cannot be bound"; exit 77; }
done
net_tree "$BUILD"
export XDG_CONFIG_HOME="$TREE/config"
mkdir -p "$XDG_CONFIG_HOME"
NODE= WATCH=
trap '[ -n "$NODE" ] && kill $NODE 2>/dev/null; [ -n "$WATCH" ] && kill $WATCH 2>/dev/null; net_tree_cleanup' EXIT
trap '' PIPE
VERIFIER=$("$WATCHERS" --verifier feed-pw) || { echo "FAIL: no verifier"; exit 1; }

# The launcher hosts a listen game once its menu runs.
cat >> "$TREE/Data/LScripts/Loader.lua" <<'LUA'
io.stdout:setvbuf("line")
if os.getenv("FEED_PORT") then
    local gc, started = Game_GC, false
    function Game_GC()
        if gc then gc() end
        if not started then
            started = true
            print("StartServer " .. tostring(KMENU.StartServer("", "", "DM_Sacred", "", tonumber(os.getenv("FEED_PORT")),
                                                               "", false)))
        end
    end
end
LUA
printf 'ServerPort = %s\nIWTV = true\nIWTVDelay = 1000\nIWTVPassword = "%s"\n' "$PORT" "$VERIFIER" > "$TREE/client/Bin/config.ini"
(cd / && FEED_PORT=$PORT exec timeout --foreground "$(time_left)" "$TREE/client/Bin/Grimhold" +interface 127.0.0.8 >"$TREE/out" 2>&1) &
CLIENT=$!
wait_for_out "StartServer true" || { fail "the listen game did not start"; tail -30 "$TREE/out"; exit 1; }

printf 'ServerPort = %s\nIWTV = true\nIWTVDelay = 1000\nIWTVMaxSpectators = 8\nIWTVPassword = "%s"\nIWTVUpstream = "127.0.0.8"\nIWTVUpstreamPassword = "feed-pw"\n' \
    "$(free_port)" "$VERIFIER" > "$TREE/Bin/config.ini"
mkfifo "$TREE/node.in"
(cd / && exec timeout --foreground "$(time_left)" "$TREE/Bin/GHServer" +interface 127.0.0.9 <"$TREE/node.in" >"$TREE/node.out" 2>"$TREE/node.err") &
NODE=$!
exec {NODE_IN}>"$TREE/node.in"
wait_for "$TREE/node.out" "Serving DM_Sacred" 60 || { fail "the node did not start"; cat "$TREE/node.out"; exit 1; }

mkfifo "$TREE/w.in"
(exec timeout --foreground "$(time_left)" "$WATCHERS" 127.0.0.9 4 feed-pw 127.0.0.10 40 <"$TREE/w.in" >"$TREE/w.out" 2>&1) &
WATCH=$!
exec {W_IN}>"$TREE/w.in"
wait_for "$TREE/w.out" "^DONE" 150 || { fail "the node's spectators were not shown 40 frames"; grep -v '^F' "$TREE/w.out" | head; }
python3 - "$TREE/w.out" <<'PY' || fail "the node's spectators do not see the host's level"
import sys
maps, frames = {}, {}
for l in open(sys.argv[1]):
    w = l.split()
    if w and w[0] == "M":
        maps.setdefault(w[1], []).append(w[2])
    elif w and w[0] == "F":
        frames.setdefault(w[1], []).append(w)
bad = 0
for k in sorted(frames):
    f = frames[k]
    nums = [int(x[2]) for x in f]
    if maps.get(k) != ["DM_Sacred"] or f[0][3] != "1" or nums != list(range(nums[0], nums[0] + len(nums))):
        print("spectator %s: maps %s, first full %s, in order %s" % (k, maps.get(k), f[0][3], nums == sorted(nums)))
        bad += 1
print("ok: %d spectators of the node shown %s from a full snapshot, every frame in order" % (len(frames), "DM_Sacred"))
sys.exit(1 if bad else 0)
PY
exec {W_IN}>&- {NODE_IN}>&-
[ "$FAILED" -eq 0 ] || { tail -n 20 "$TREE/out" "$TREE/node.out"; exit 1; }
echo "all checks passed"
