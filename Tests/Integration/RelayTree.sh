#!/usr/bin/env bash
# A tree of relays through the real programs, each on its own loopback
# address (the relay's ports are fixed): a dedicated server with its relay
# on 127.0.0.2 and its pawn walking a circle, a relay node on 127.0.0.3
# joined to it, a second node on 127.0.0.4 joined to the first, and 64
# spectators spread over the three:
#  - each spectator is shown every frame in order, from a first full
#    snapshot;
#  - the pawn's positions a spectator of the second node sees are the
#    server's, late by at least the three relays' delays together;
#  - the pawn the server releases leaves the relayed frames.
#   RelayTree.sh BUILD
set -u
. "$(dirname "$0")/common.sh"
own_network_script "$0" "$@"
BUILD=$1
WATCHERS=$BUILD/Tests/RelayWatchers
[ -e "$BUILD/Bin/GHServer" ] && [ -x "$WATCHERS" ] || { echo "FAIL: the programs were not built"; exit 1; }
for a in 127.0.0.2 127.0.0.3 127.0.0.4; do
    python3 -c "import socket,sys; s=socket.socket(); s.bind(('$a', 0))" 2>/dev/null ||
        { echo "skipped: the loopback address $a cannot be bound"; exit 77; }
done
make_tree "$BUILD"
export XDG_CONFIG_HOME="$TREE/config" XDG_RUNTIME_DIR="$TREE/run"
mkdir -p "$XDG_CONFIG_HOME" && mkdir -m 700 -p "$XDG_RUNTIME_DIR"
PIDS=()
cleanup() {
    for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; done
    wait_programs || STOP_FAILED=1
    [ -n "${KEEP_RELAY_TREE:-}" ] && cp "$TREE"/*.out "$TREE"/*.wout "$KEEP_RELAY_TREE"/
    rm -rf "$TREE"
    [ -z "${STOP_FAILED:-}" ] || exit 1
}
trap cleanup EXIT
trap '' PIPE

lua_uptime >> "$TREE/Data/LScripts/Loader.lua"
cat >> "$TREE/Data/LScripts/Loader.lua" <<'LUA'
io.stdout:setvbuf("line")
if os.getenv("RELAY_ROLE") == "server" then
LUA
lua_relay_pawn >> "$TREE/Data/LScripts/Loader.lua"
cat >> "$TREE/Data/LScripts/Loader.lua" <<'LUA'
    local released
    Game.AddCommand("unspawn", "test: client N's pawn released", function(rest)
        released = Multiplayer.Pawns[tonumber(rest)]
        Multiplayer:RemovePawn(tonumber(rest))
        print("RELEASED " .. tostring(released))
    end)
    function RelayPawn.Print(id)
        local x, y, z = ENTITY.GetPosition(id)
        print(string.format("SRV %.2f %.3f %.3f", Uptime(), x, z))
    end
    local gc = Game_GC
    function Game_GC()
        if gc then gc() end
        if released and not ENTITY.Exist(released) then
            print("GONE " .. released)
            released = nil
        end
    end
end
LUA

VERIFIER=$("$WATCHERS" --verifier tree-pw) || { echo "FAIL: no verifier"; exit 1; }
# gh NAME ADDRESS CONFIG: a dedicated server in its own folder on its own
# loopback address; its output in $TREE/NAME.out, its input NAME.in.
gh() {
    local dir=$TREE/$1
    mkdir -p "$dir" && cp -r "$TREE/Bin" "$dir/Bin" && ln -sfn ../Data "$dir/Data"
    printf 'ServerPort = %s\nIWTV = true\nIWTVDelay = 1000\nIWTVPassword = "%s"\nIWTVMaxSpectators = 64\n%s' \
        "$(free_port)" "$VERIFIER" "$3" > "$dir/Bin/config.ini"
    mkfifo "$dir.in"
    (cd / && exec timeout --foreground "$(time_left)" "$dir/Bin/GHServer" +interface "$2" <"$dir.in" >"$dir.out" 2>"$dir.err") &
    PIDS+=($!)
    eval "exec {FD_$1}>\"$dir.in\""
}
send() { # NAME line
    local fd="FD_$1"
    printf '%s\n' "$2" >&"${!fd}"
}
# Waits (bounded by the test's time) for a line matching the pattern in a file.
await() { # file pattern [count]
    local n=${3:-1}
    while [ "$(time_left)" -gt 5 ]; do
        [ "$(grep -c -E -- "$2" "$1" 2>/dev/null)" -ge "$n" ] && return 0
        sleep 0.1
    done
    return 1
}

RELAY_ROLE=server gh server 127.0.0.2 ''
gh node1 127.0.0.3 'IWTVUpstream = "127.0.0.2"
IWTVUpstreamPassword = "tree-pw"
'
gh node2 127.0.0.4 'IWTVUpstream = "127.0.0.3"
IWTVUpstreamPassword = "tree-pw"
'
for n in server node1 node2; do
    await "$TREE/$n.out" "Serving DM_Sacred" || { fail "$n did not start"; cat "$TREE/$n.out" "$TREE/$n.err"; exit 1; }
done
send server "spawn 5"
await "$TREE/server.out" "^PAWN MADE" || { fail "no pawn"; exit 1; }
PAWN=$(sed -n 's/^PAWN MADE //p' "$TREE/server.out" | head -1)
# The upstream's password was sealed in the node's config.ini at its start.
grep -q 'tree-pw' "$TREE/node1/Bin/config.ini" && fail "the node's config.ini holds its upstream's password in the clear" ||
    echo "ok: no clear password in the node's config.ini"

# 64 spectators: 16 of the server, 16 of the first node, 32 of the second,
# each its own connection from 127.0.0.5.
watch() { # NAME ADDRESS COUNT
    mkfifo "$TREE/$1.win"
    (exec timeout --foreground "$(time_left)" "$WATCHERS" "$2" "$3" tree-pw 127.0.0.5 60 <"$TREE/$1.win" >"$TREE/$1.wout" 2>&1) &
    PIDS+=($!)
    eval "exec {FD_$1}>\"$TREE/$1.win\""
}
watch wserver 127.0.0.2 16
watch wnode1 127.0.0.3 16
watch wnode2 127.0.0.4 32
for w in wserver wnode1 wnode2; do
    await "$TREE/$w.wout" "^DONE" || { fail "the spectators of $w were not all shown 60 frames"; grep -v '^F' "$TREE/$w.wout" | head; }
done

# Every spectator: consecutive frame numbers from a first full snapshot; the
# pawn's positions are the server's, in its order; those seen through the
# second node are at least 1 + 1 + 1 s late.
python3 - "$TREE/server.out" "$TREE"/wserver.wout "$TREE"/wnode1.wout "$TREE"/wnode2.wout "$PAWN" <<'PY' ||
import bisect, sys
# The spectators' lines first: they go on printing while this runs, and
# every position one of them was shown the server printed at least the
# relays' delays before, so the server's lines read after them hold it.
shown = [(path, open(path).read().split("\n")) for path in sys.argv[2:5]]
pawn = sys.argv[5]
key = lambda x, z: ("%.3f" % float(x), "%.3f" % float(z))
# The server's lines by position: the times it printed each, and the
# lines' places in its output.
at, place = {}, {}
n = 0
for l in open(sys.argv[1]):
    if l.startswith("SRV "):
        t, x, z = l.split()[1:4]
        at.setdefault(key(x, z), []).append(float(t))
        place.setdefault(key(x, z), []).append(n)
        n += 1
bad = 0
for path, lines in shown:
    by = {}
    for l in lines:
        if l.startswith("F "):
            w = l.split()
            by.setdefault(w[1], []).append(w)
    for k, frames in sorted(by.items()):
        if frames[0][3] != "1":
            print("%s watcher %s: the first frame is not a full snapshot" % (path, k)); bad += 1
        nums = [int(f[2]) for f in frames]
        if nums != list(range(nums[0], nums[0] + len(nums))):
            print("%s watcher %s: frames missing or out of order" % (path, k)); bad += 1
        order = []
        for f in frames:
            for rec in f[6:]:
                rid, x, z = rec.split(":")
                if rid != pawn:
                    continue
                # The latest time the server printed that position before
                # the spectator was shown it.
                # The frame carries the position in single precision:
                # printed to three places it can fall a thousandth either
                # side of the server's own line, so the neighbouring keys
                # count too.
                best = None
                for dx in (-0.001, 0, 0.001):
                    for dz in (-0.001, 0, 0.001):
                        kk = key(float(x) + dx, float(z) + dz)
                        times = at.get(kk, [])
                        i = bisect.bisect_right(times, float(f[5]))
                        if i and (best is None or times[i - 1] > best[0]):
                            best = (times[i - 1], place[kk][i - 1])
                if best is None:
                    print("%s watcher %s: position %s %s is none of the server's" % (path, k, x, z)); bad += 1
                else:
                    order.append(best[1])
        if order != sorted(order):
            print("%s watcher %s: positions out of the server's order" % (path, k)); bad += 1
    print("ok: %s: %d spectators" % (path.split("/")[-1], len(by)))
sys.exit(1 if bad else 0)
PY
    fail "the spectators' frames"

# The delay through the tree: a position the second node's spectators are
# shown is one the server's pawn had at least the three relays' delays
# (1 s each) before, on the one clock of the machine (the uptime; a loaded
# machine only adds to it). The frame times the spectators are shown are
# the server's own relay clock: they advance with their frames, as the
# server captured them.
python3 - "$TREE/server.out" "$TREE/wnode2.wout" "$PAWN" <<'PY' || fail "the delay through the tree"
import bisect, sys
shown = open(sys.argv[2]).read().split("\n")
key = lambda x, z: ("%.3f" % float(x), "%.3f" % float(z))
at = {}
for l in open(sys.argv[1]):
    if l.startswith("SRV "):
        t, x, z = l.split()[1:4]
        at.setdefault(key(x, z), []).append(float(t))
delays, steps = [], []
last = {}
for l in shown:
    if not l.startswith("F "):
        continue
    w = l.split()
    t = float(w[5])
    ft = int(w[4])
    if w[1] in last:
        steps.append(ft - last[w[1]])
    last[w[1]] = ft
    for rec in w[6:]:
        rid, x, z = rec.split(":")
        if rid != sys.argv[3]:
            continue
        times = at.get(key(x, z), [])
        i = bisect.bisect_right(times, t)
        if i:
            delays.append(round((t - times[i - 1]) * 1000))
delays.sort()
print("ok: delay through the tree from %d to %d ms (median %d); frame time steps %d to %d ms" %
      (delays[0], delays[-1], delays[len(delays) // 2], min(steps), max(steps)))
# The uptime has 10 ms steps; a frame's position may be one the server
# printed a tick before it captured it.
sys.exit(0 if delays and delays[0] >= 3000 - 20 and min(steps) > 0 else 1)
PY

# The released pawn leaves the frames every spectator is shown: each one,
# through the server and through both nodes, comes to frames without it
# (its relays' delays later) and is never shown it again.
send server "unspawn 5"
await "$TREE/server.out" "^RELEASED" || fail "the pawn was not released"
await "$TREE/server.out" "^GONE" || fail "the released pawn stays in the server's world"
left() { # file watchers: whether each has been shown 20 frames without the pawn after its last with it
    python3 - "$1" "$2" "$PAWN" <<'PY'
import sys
last_with, after = {}, {}
for l in open(sys.argv[1]):
    if l.startswith("F "):
        w = l.split()
        if any(r.split(":")[0] == sys.argv[3] for r in w[6:]):
            last_with[w[1]] = True
            after[w[1]] = 0
        else:
            after[w[1]] = after.get(w[1], 0) + 1
sys.exit(0 if len(after) == int(sys.argv[2]) and all(n >= 20 for n in after.values()) else 1)
PY
}
for w in "wserver 16" "wnode2 32"; do
    set -- $w
    until left "$TREE/$1.wout" "$2"; do
        [ "$(time_left)" -gt 5 ] || break
        sleep 0.2
    done
    left "$TREE/$1.wout" "$2" && echo "ok: $1: the released pawn left the frames" ||
        fail "$1: the released pawn stays in the frames"
done

for n in server node1 node2; do
    send $n quit
done
grep -h "Script Error" "$TREE"/*.out && fail "a script error"
[ "$FAILED" -eq 0 ] || { for n in server node1 node2; do tail -n 20 "$TREE/$n.out" "$TREE/$n.err"; done; exit 1; }
echo "all checks passed"
