#!/usr/bin/env bash
# A dedicated server's relay while a few addresses hold connections that
# never prove the password: 600 idle ones from 127.0.0.11 to .16 and 96
# from 127.0.0.20 that send empty control messages ("02 00 00 00 00") over
# and over, each made again as soon as the relay drops it. Meanwhile
#  - its directory answers every ping (from 127.0.0.30), 99 in 100 no
#    later than a few frames past what this machine gave the pings before;
#  - its game keeps ticking at no less than half the rate it ticked at
#    before;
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
# The pings, twenty a second from a process of their own, each timed from
# its send to its answer.
cat > "$TREE/pinger.py" <<'PY'
import os, select, socket, sys, time
ping = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
ping.bind(("127.0.0.30", 0))
# Each ping's phase: 0 before the connections are held, 1 while they are.
sent, times, seq = {}, ([], []), 0
def answered(d):
    if len(d) == 2 and d[0] == 10 and d[1] in sent:
        at, phase = sent.pop(d[1])
        times[phase].append(time.monotonic() - at)
        if phase == 0 and len(times[0]) == 60:
            print("READY 60 pings answered", flush=True)
nextPing = time.monotonic()
while not os.path.exists(sys.argv[1]):
    now = time.monotonic()
    if now >= nextPing:
        seq = (seq + 1) % 256
        sent[seq] = (now, 1 if os.path.exists(sys.argv[2]) else 0)
        ping.sendto(bytes([1, seq]), ("127.0.0.2", 3461))
        nextPing = now + 0.05
    if select.select([ping], [], [], max(0.0, nextPing - time.monotonic()))[0]:
        answered(ping.recv(64))
deadline = time.monotonic() + 0.5
while sent and select.select([ping], [], [], max(0.0, deadline - time.monotonic()))[0]:
    answered(ping.recv(64))
lost = [sum(1 for _, p in sent.values() if p == k) for k in (0, 1)]
for k, name in ((0, "BEFORE"), (1, "HELD")):
    t = sorted(times[k])
    q = lambda f: t[min(len(t) - 1, int(f * len(t)))] * 1000 if t else 0
    print("%s pings=%d unanswered=%d median=%.0f ninetyninth=%.0f slowest=%.0f" % (
        name, len(t) + lost[k], lost[k], q(0.5), q(0.99), q(1.0)), flush=True)
print("END", flush=True)
PY
(exec timeout --foreground "$(time_left)" python3 "$TREE/pinger.py" "$TREE/stop" "$TREE/held" >"$TREE/pinger.out" 2>&1) &
PIDS+=($!)
# Sixty pings answered before the connections are held: what this
# machine's scheduling gives an answer without them.
await "$TREE/pinger.out" "^READY" || fail "the directory does not answer"
(exec timeout --foreground "$(time_left)" python3 "$TREE/probe.py" "$TREE/stop" >"$TREE/probe.out" 2>&1) &
PIDS+=($!)
await "$TREE/probe.out" "^HELD 600 idle" || { fail "the probe's connections were not all made"; tail -3 "$TREE/probe.out"; }
touch "$TREE/held"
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

# The pings: every one answered; while the connections are held, 99 in 100
# no later than four frames of the server's (45 a second) past the slowest
# before them (this machine's own scheduling), and every one within eight.
# The held phase adds the probe's own work and the relay's 700 connections
# to a machine that may be running other tests, which costs a loaded machine
# a few frames; a relay starved by the connections goes seconds without an
# answer.
python3 - "$TREE/pinger.out" <<'PY' || fail "the directory's answers"
import re, sys
phase = {}
for l in open(sys.argv[1]):
    if l.startswith(("BEFORE", "HELD")):
        phase[l.split()[0]] = {k: int(v) for k, v in re.findall(r"(\w+)=(\d+)", l)}
b, h = phase["BEFORE"], phase["HELD"]
frame = 1000 / 45
print("ok: before: %(pings)d pings, median %(median)d ms, 99 in 100 within %(ninetyninth)d ms, slowest %(slowest)d ms" % b)
print("ok: held: %(pings)d pings, %(unanswered)d unanswered, median %(median)d ms, 99 in 100 within %(ninetyninth)d ms, "
      "slowest %(slowest)d ms" % h)
sys.exit(0 if h["pings"] > 20 and b["unanswered"] == 0 and h["unanswered"] == 0 and
         h["ninetyninth"] <= b["slowest"] + 4 * frame + 1 and h["slowest"] <= b["slowest"] + 8 * frame + 1 else 1)
PY
# The game's rate while the connections were held, against its rate before:
# at least half of it (a starved game ticks a few times a second; a loaded
# machine's share moves by a tenth or more).
python3 - "$TREE/server.out" "$LOADED_FROM" "$LOADED_TO" <<'PY' || fail "the game's rate under the held connections"
import sys
t = [float(l.split()[2]) for l in open(sys.argv[1]) if l.startswith("TICKS")]
a, b = int(sys.argv[2]), int(sys.argv[3])
before = 45 * (a - 2) / (t[a - 1] - t[1])
during = 45 * (b - a) / (t[b - 1] - t[a - 1])
print("ok: the game ticked %.1f times a second before, %.1f while the connections were held" % (before, during))
sys.exit(0 if b - a >= 2 and during >= 0.5 * before else 1)
PY
grep -q "WARNING: IWTV relay refused the connection of 127.0.0.20" "$TREE/server.err" "$TREE/server.out" &&
    echo "ok: the flooding connections' refusal is named" || fail "the refusals are not named"

printf 'quit\n' >&"$SERVER_IN"
[ "$FAILED" -eq 0 ] || { tail -n 20 "$TREE/server.out" "$TREE/server.err"; exit 1; }
echo "all checks passed"
