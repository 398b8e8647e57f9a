#!/usr/bin/env bash
# A local game with the relay on feeds a relay node: the launcher, on
# 127.0.0.11 with Cfg.IWTV and Cfg.IWTVUpstream naming the node, plays
# DM_Sacred alone and walks a model on a circle; a dedicated server on
# 127.0.0.12 whose own IWTVUpstream names the launcher's host takes that
# feed, and its spectators (from 127.0.0.13):
#  - are shown the game's level, every frame in order from a first full
#    snapshot;
#  - see the model at the game's positions, in its order, never before
#    the source's delay (the source sends a frame only then; the node's
#    broadcast clock adds its own delay as a buffer, which a game that
#    stalls and sends late frames in a burst draws on).
# A source from another host than the node names is not taken.
#   RelayLocalFeed.sh BUILD
set -u
. "$(dirname "$0")/common.sh"
own_network_script "$0" "$@"
BUILD=$1
WATCHERS=$BUILD/Tests/RelayWatchers
[ -e "$BUILD/Bin/GHServer" ] && [ -e "$BUILD/Bin/Grimhold" ] && [ -x "$WATCHERS" ] ||
    { echo "FAIL: the programs were not built"; exit 1; }
for a in 127.0.0.11 127.0.0.12 127.0.0.13 127.0.0.14; do
    python3 -c "import socket; s=socket.socket(); s.bind(('$a', 0))" 2>/dev/null ||
        { echo "skipped: the loopback address $a cannot be bound"; exit 77; }
done
net_tree "$BUILD"
export XDG_CONFIG_HOME="$TREE/config"
mkdir -p "$XDG_CONFIG_HOME"
NODE= WATCH= OTHER=
trap '[ -n "$NODE" ] && kill $NODE 2>/dev/null; [ -n "$WATCH" ] && kill $WATCH 2>/dev/null;
      [ -n "$OTHER" ] && kill $OTHER 2>/dev/null; net_tree_cleanup' EXIT
trap '' PIPE
VERIFIER=$("$WATCHERS" --verifier feed-pw) || { echo "FAIL: no verifier"; exit 1; }

# The game: once its menu runs it loads the level, makes a model and walks
# it on a small circle in front of the player's camera (a game feeding a
# relay sends what its view draws), printing each position it sets (the
# relay captures it at the next tick) with the machine's uptime.
lua_uptime >> "$TREE/Data/LScripts/Loader.lua"
cat >> "$TREE/Data/LScripts/Loader.lua" <<'LUA'
io.stdout:setvbuf("line")
if os.getenv("FEED_GAME") then
    local gc, id, t0 = Game_GC, nil, nil
    function Game_GC()
        if gc then gc() end
        if not id then
            print("LOAD " .. tostring(Game:LoadLevel("DM_Sacred")))
            id = ENTITY.Create(4, "sample_chain", "walker")
            WORLD.AddEntity(id)
            t0 = INP.GetTime()
            print("MODEL " .. tostring(id))
        end
        -- Closing in by 1 mm a second, the model never comes back to a
        -- place it printed, so each place names one line. The circle's
        -- centre lies 3 ahead of the camera, at the player's feet.
        local t = INP.GetTime() - t0
        local cx, cy, cz = CAM.GetPos()
        local fx, _, fz = CAM.GetForwardVector()
        local n = math.sqrt(fx * fx + fz * fz)
        if n < 1e-3 then fx, fz, n = 0, 1, 1 end
        cx, cz = cx + 3 * fx / n, cz + 3 * fz / n
        local a, r = t * 1.5, 0.6 - 0.001 * math.min(t, 300)
        local x, z = cx + r * math.cos(a), cz + r * math.sin(a)
        ENTITY.SetPosition(id, x, cy - 1.5, z)
        print(string.format("SRC %.2f %.3f %.3f", Uptime(), x, z))
    end
end
LUA

# The node first: it waits for its feed.
printf 'ServerPort = %s\nIWTV = true\nIWTVDelay = 1000\nIWTVMaxSpectators = 8\nIWTVPassword = "%s"\nIWTVUpstream = "127.0.0.11"\nIWTVUpstreamPassword = "feed-pw"\n' \
    "$(free_port)" "$VERIFIER" > "$TREE/Bin/config.ini"
mkfifo "$TREE/node.in"
(cd / && exec timeout --foreground "$(time_left)" "$TREE/Bin/GHServer" +interface 127.0.0.12 <"$TREE/node.in" >"$TREE/node.out" 2>"$TREE/node.err") &
NODE=$!
exec {NODE_IN}>"$TREE/node.in"
wait_for "$TREE/node.out" "Serving DM_Sacred" 60 || { fail "the node did not start"; cat "$TREE/node.out"; exit 1; }

# A source from another host is refused, and the node stays unfed.
printf 'IWTV = true\nIWTVDelay = 1000\nIWTVUpstream = "127.0.0.12"\nIWTVUpstreamPassword = "feed-pw"\n' > "$TREE/client/Bin/config.ini"
mkdir -p "$TREE/other" && cp -r "$TREE/client/Bin" "$TREE/other/Bin" && ln -s ../Data "$TREE/other/Data"
(cd / && FEED_GAME=1 exec timeout --foreground "$(time_left)" "$TREE/other/Bin/Grimhold" +interface 127.0.0.14 >"$TREE/other.out" 2>&1) &
OTHER=$!
wait_for "$TREE/other.out" "^Network 1: IWTV Transport Error: authentication failure" 90 &&
    echo "ok: a source from a host the node does not name is refused" ||
    { fail "a source from a host the node does not name was not refused"; tail -20 "$TREE/other.out"; }
kill $OTHER 2>/dev/null; wait $OTHER 2>/dev/null; OTHER=

(cd / && FEED_GAME=1 exec timeout --foreground "$(time_left)" "$TREE/client/Bin/Grimhold" +interface 127.0.0.11 >"$TREE/out" 2>&1) &
CLIENT=$!
wait_for_out "MODEL " || { fail "the local game did not start"; tail -30 "$TREE/out"; exit 1; }
MODEL=$(sed -n 's/^MODEL //p' "$TREE/out" | head -1)
grep -q 'feed-pw' "$TREE/client/Bin/config.ini" && fail "the game's config.ini holds the node's password in the clear" ||
    echo "ok: no clear password in the game's config.ini"

mkfifo "$TREE/w.in"
(exec timeout --foreground "$(time_left)" "$WATCHERS" 127.0.0.12 4 feed-pw 127.0.0.13 60 <"$TREE/w.in" >"$TREE/w.out" 2>&1) &
WATCH=$!
exec {W_IN}>"$TREE/w.in"
wait_for "$TREE/w.out" "^DONE" 150 || { fail "the node's spectators were not shown 60 frames"; grep -v '^F' "$TREE/w.out" | head; }
# The spectators' lines first: every position they were shown the game
# printed at least the delays before, so its lines read after them hold it.
python3 - "$TREE/w.out" "$TREE/out" "$MODEL" <<'PY' || fail "the node's spectators do not see the local game"
import bisect, sys
shown = open(sys.argv[1]).read().split("\n")
# Three places, with a negative zero written as zero: a place a hair below
# zero prints "-0.000" on one side and "0.000" on the other.
def key(x, z):
    def three(v):
        t = "%.3f" % float(v)
        return "0.000" if t == "-0.000" else t
    return (three(x), three(z))
at, place, n = {}, {}, 0
for l in open(sys.argv[2]):
    if l.startswith("SRC "):
        t, x, z = l.split()[1:4]
        at.setdefault(key(x, z), []).append(float(t))
        place.setdefault(key(x, z), []).append(n)
        n += 1
maps, frames = {}, {}
for l in shown:
    w = l.split()
    if w and w[0] == "M":
        maps.setdefault(w[1], []).append(w[2])
    elif w and w[0] == "F":
        frames.setdefault(w[1], []).append(w)
bad, delays, seen = 0, [], 0
for k in sorted(frames):
    f = frames[k]
    nums = [int(x[2]) for x in f]
    if maps.get(k) != ["DM_Sacred"] or f[0][3] != "1" or nums != list(range(nums[0], nums[0] + len(nums))):
        print("spectator %s: maps %s, first full %s, in order %s" % (k, maps.get(k), f[0][3], nums == sorted(nums)))
        bad += 1
    order = []
    for w in f:
        for rec in w[6:]:
            rid, x, z = rec.split(":")
            if rid != sys.argv[3]:
                continue
            seen += 1
            # The frame carries the position in single precision: printed
            # to three places it can fall a thousandth either side of the
            # game's own line, so the neighbouring keys count too (the
            # latest of them printed before the frame was shown).
            best = None
            for dx in (-0.001, 0, 0.001):
                for dz in (-0.001, 0, 0.001):
                    kk = key(float(x) + dx, float(z) + dz)
                    times = at.get(kk, [])
                    i = bisect.bisect_right(times, float(w[5]))
                    if i and (best is None or times[i - 1] > best[0]):
                        best = (times[i - 1], place[kk][i - 1])
            if best is None:
                print("spectator %s: position %s %s is none of the game's" % (k, x, z))
                bad += 1
                continue
            order.append(best[1])
            delays.append(round((float(w[5]) - best[0]) * 1000))
    if order != sorted(order):
        print("spectator %s: positions out of the game's order" % k)
        bad += 1
if not delays:
    print("no spectator was shown the model")
    sys.exit(1)
# The uptime has 10 ms steps, and a position is captured at the tick after
# the game printed it.
delays.sort()
print("ok: %d spectators shown DM_Sacred from a full snapshot, every frame in order; %d positions of the model, "
      "each the game's, late by %d to %d ms (median %d)" %
      (len(frames), seen, delays[0], delays[-1], delays[len(delays) // 2]))
sys.exit(1 if bad or delays[0] < 1000 - 20 else 0)
PY
exec {W_IN}>&- {NODE_IN}>&-
[ "$FAILED" -eq 0 ] || { tail -n 20 "$TREE/out" "$TREE/node.out"; exit 1; }
echo "all checks passed"
