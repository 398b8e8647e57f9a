#!/usr/bin/env bash
# A dedicated server's relay while a few addresses hold connections that
# never prove the password: 600 idle ones from 127.0.0.11 to .16 and 96
# from 127.0.0.20 that send empty control messages ("02 00 00 00 00") over
# and over, each made again as soon as the relay drops it. Meanwhile
#  - its directory answers every ping (from 127.0.0.30) within a frame;
#  - its game ticks at the rate it ticked at before;
#  - twelve real spectators (from 127.0.0.5) get in and are shown frames.
#   RelayHeldConnections.sh BUILD
set -u
. "$(dirname "$0")/common.sh"
own_network_script "$0" "$@"
BUILD=$1
WATCHERS=$BUILD/Tests/RelayWatchers
[ -e "$BUILD/Bin/GHServer" ] && [ -x "$WATCHERS" ] || { echo "FAIL: the programs were not built"; exit 1; }
for a in 127.0.0.2 127.0.0.5 127.0.0.11 127.0.0.16 127.0.0.20 127.0.0.30; do
    python3 -c "import socket,sys; s=socket.socket(); s.bind(('$a', 0))" 2>/dev/null ||
        { echo "skipped: the loopback address $a cannot be bound"; exit 77; }
done
[ "$(ulimit -n)" -ge 2048 ] || ulimit -n 4096 2>/dev/null || { echo "skipped: too few file descriptors"; exit 77; }
make_tree "$BUILD"
export XDG_CONFIG_HOME="$TREE/config" XDG_RUNTIME_DIR="$TREE/run"
mkdir -p "$XDG_CONFIG_HOME" && mkdir -m 700 -p "$XDG_RUNTIME_DIR"
PIDS=()
cleanup() {
    touch "$TREE/stop"
    for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; done
    wait_programs || STOP_FAILED=1
    rm -rf "$TREE"
    [ -z "${STOP_FAILED:-}" ] || exit 1
}
trap cleanup EXIT
trap '' PIPE

# The game's ticks: a line with the uptime every 45th.
lua_uptime >> "$TREE/Data/LScripts/Loader.lua"
cat >> "$TREE/Data/LScripts/Loader.lua" <<'LUA'
io.stdout:setvbuf("line")
local ticks = 0
local tick = Game_Tick
function Game_Tick(dt)
    if tick then tick(dt) end
    ticks = ticks + 1
    if ticks % 45 == 0 then print(string.format("TICKS %d %.2f", ticks, Uptime())) end
end
LUA

VERIFIER=$("$WATCHERS" --verifier held-pw) || { echo "FAIL: no verifier"; exit 1; }
printf 'ServerPort = %s\nIWTV = true\nIWTVDelay = 1000\nIWTVPassword = "%s"\nIWTVMaxSpectators = 12\n' \
    "$(free_port)" "$VERIFIER" > "$TREE/Bin/config.ini"
mkfifo "$TREE/server.in"
(cd / && exec timeout --foreground "$(time_left)" "$TREE/Bin/GHServer" +interface 127.0.0.2 <"$TREE/server.in" \
    >"$TREE/server.out" 2>"$TREE/server.err") &
PIDS+=($!)
exec {SERVER_IN}>"$TREE/server.in"
await() { # file pattern [count]
    local n=${3:-1}
    while [ "$(time_left)" -gt 5 ]; do
        [ "$(grep -c -E -- "$2" "$1" 2>/dev/null)" -ge "$n" ] && return 0
        sleep 0.1
    done
    return 1
}
await "$TREE/server.out" "Serving DM_Sacred" || { fail "the server did not start"; cat "$TREE/server.err"; exit 1; }
await "$TREE/server.out" "^TICKS" 8 || { fail "the game does not tick"; exit 1; }

# The probe: the held connections and the pings, for at most a minute and
# a half (or until $TREE/stop); a line each second and a summary at the end.
cat > "$TREE/probe.py" <<'PY'
import errno, os, select, socket, sys, time
relay, stop = ("127.0.0.2", 3459), sys.argv[1]
def opened(address):
    s = socket.socket()
    s.setblocking(False)
    s.bind((address, 0))
    try:
        s.connect(relay)
    except BlockingIOError:
        pass
    return s
class Held:
    def __init__(self, address, n, flood):
        self.address, self.n, self.flood, self.socks, self.again = address, n, flood, [], 0
    def pump(self):
        for _ in range(8):
            if len(self.socks) < self.n:
                self.socks.append(opened(self.address))
        for i, s in enumerate(self.socks):
            dropped = False
            try:
                if s.recv(4096) == b"":
                    dropped = True
            except BlockingIOError:
                pass
            except OSError as e:
                dropped = e.errno not in (errno.ENOTCONN,)
            if not dropped and self.flood:
                try:
                    s.send(b"\x02\x00\x00\x00\x00" * 200)
                except (BlockingIOError, InterruptedError):
                    pass
                except OSError as e:
                    dropped = e.errno not in (errno.ENOTCONN, errno.EAGAIN)
            if dropped:
                s.close()
                self.socks[i] = opened(self.address)
                self.again += 1
held = [Held("127.0.0.%d" % a, 100, False) for a in range(11, 17)] + [Held("127.0.0.20", 96, True)]
start = last = time.monotonic()
while time.monotonic() - start < 90 and not os.path.exists(stop):
    for h in held:
        h.pump()
    now = time.monotonic()
    if now - last >= 1:
        last = now
        print("HELD %d idle %d flooding, made again %d" % (
            sum(len(h.socks) for h in held[:6]), len(held[6].socks), sum(h.again for h in held)), flush=True)
    time.sleep(0.002)
print("END flooding made again %d" % held[6].again, flush=True)
PY
(exec timeout --foreground "$(time_left)" python3 "$TREE/probe.py" "$TREE/stop" >"$TREE/probe.out" 2>&1) &
PIDS+=($!)
# The pings, twenty a second from a process of their own, each timed from
# its send to its answer.
cat > "$TREE/pinger.py" <<'PY'
import os, select, socket, sys, time
ping = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
ping.bind(("127.0.0.30", 0))
sent, times, seq = {}, [], 0
nextPing = time.monotonic()
while not os.path.exists(sys.argv[1]):
    now = time.monotonic()
    if now >= nextPing:
        seq = (seq + 1) % 256
        sent[seq] = now
        ping.sendto(bytes([1, seq]), ("127.0.0.2", 3461))
        nextPing = now + 0.05
    if select.select([ping], [], [], max(0.0, nextPing - time.monotonic()))[0]:
        d = ping.recv(64)
        if len(d) == 2 and d[0] == 10 and d[1] in sent:
            times.append(time.monotonic() - sent.pop(d[1]))
deadline = time.monotonic() + 0.5
while sent and select.select([ping], [], [], max(0.0, deadline - time.monotonic()))[0]:
    d = ping.recv(64)
    if len(d) == 2 and d[0] == 10 and d[1] in sent:
        times.append(time.monotonic() - sent.pop(d[1]))
times.sort()
print("END pings %d answered %d unanswered %d slowest %.0f ms median %.0f ms" % (
    len(times) + len(sent), len(times), len(sent), times[-1] * 1000 if times else 0,
    times[len(times) // 2] * 1000 if times else 0), flush=True)
PY
await "$TREE/probe.out" "^HELD 600 idle" || { fail "the probe's connections were not all made"; tail -3 "$TREE/probe.out"; }
(exec timeout --foreground "$(time_left)" python3 "$TREE/pinger.py" "$TREE/stop" >"$TREE/pinger.out" 2>&1) &
PIDS+=($!)
LOADED_FROM=$(grep -c '^TICKS' "$TREE/server.out")

# Twelve spectators join and are each shown 20 frames.
mkfifo "$TREE/watchers.in"
(exec timeout --foreground "$(time_left)" "$WATCHERS" 127.0.0.2 12 held-pw 127.0.0.5 20 <"$TREE/watchers.in" \
    >"$TREE/watchers.out" 2>&1) &
PIDS+=($!)
exec {WATCHERS_IN}>"$TREE/watchers.in"
await "$TREE/watchers.out" "^DONE" && echo "ok: twelve spectators got in and were shown 20 frames each" ||
    { fail "the spectators were not all shown frames"; grep -v '^F' "$TREE/watchers.out" | head; }
LOADED_TO=$(grep -c '^TICKS' "$TREE/server.out")
touch "$TREE/stop"
await "$TREE/probe.out" "^END" || fail "the probe did not end"
await "$TREE/pinger.out" "^END" || fail "the pings did not end"
tail -1 "$TREE/probe.out"

# The pings: every one answered, none later than a frame of the server's
# (45 a second) and a scheduling slice of this machine.
python3 - "$TREE/pinger.out" <<'PY' || fail "the directory's answers"
import re, sys
end = [l for l in open(sys.argv[1]) if l.startswith("END")][-1]
total, answered, unanswered, slowest, median = map(int, re.findall(r"\d+", end)[:5])
print("ok: %d pings, %d answered, the slowest in %d ms (median %d ms)" % (total, answered, slowest, median))
sys.exit(0 if total > 20 and unanswered == 0 and slowest <= 1000 / 45 + 10 else 1)
PY
# The game's rate while the connections were held, against its rate before.
python3 - "$TREE/server.out" "$LOADED_FROM" "$LOADED_TO" <<'PY' || fail "the game's rate under the held connections"
import sys
t = [float(l.split()[2]) for l in open(sys.argv[1]) if l.startswith("TICKS")]
a, b = int(sys.argv[2]), int(sys.argv[3])
before = 45 * (a - 2) / (t[a - 1] - t[1])
during = 45 * (b - a) / (t[b - 1] - t[a - 1])
print("ok: the game ticked %.1f times a second before, %.1f while the connections were held" % (before, during))
sys.exit(0 if b - a >= 2 and during >= 0.9 * before else 1)
PY
grep -q "WARNING: IWTV relay refused the connection of 127.0.0.20" "$TREE/server.err" "$TREE/server.out" &&
    echo "ok: the flooding connections' refusal is named" || fail "the refusals are not named"

printf 'quit\n' >&"$SERVER_IN"
[ "$FAILED" -eq 0 ] || { tail -n 20 "$TREE/server.out" "$TREE/server.err"; exit 1; }
echo "all checks passed"
