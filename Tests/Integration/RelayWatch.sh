#!/usr/bin/env bash
# The spectator relay through the real programs: a dedicated server with
# Cfg.IWTV on the sample level, its pawn walking a circle, and a launcher
# whose console line "watch 127.0.0.1" makes it a spectator:
#  - the spectator loads the server's level and shows the pawn;
#  - the pawn takes the server's positions, frame by frame, in the server's
#    order, the spectator's frame times running with the server's relay
#    clock at those positions (both programs report the relay's clock);
#  - the server serves each frame the relay's delay (2 s) after its capture
#    on that clock, within one frame and one tick of its own, and never
#    shows one before (the machine's clock only adds to it);
#  - "tvrecord NAME" writes a recording that reads back as the frames;
#   RelayWatch.sh BUILD DEVICE
set -u
. "$(dirname "$0")/common.sh"
# The relay's ports are fixed: on a network of its own no other program on
# the machine holds them.
own_network_script "$0" "$@"
BUILD=$1
DEVICE=${2:-2}
[ -e "$BUILD/Bin/Grimhold" ] && [ -e "$BUILD/Bin/GHServer" ] || { echo "FAIL: the programs were not built"; exit 1; }
net_tree "$BUILD"
for tool in Xvfb xdotool import convert; do
    command -v $tool >/dev/null || { echo "skipped: $tool missing"; exit 77; }
done
XVFB=
trap 'kill $XVFB 2>/dev/null; net_tree_cleanup' EXIT
start_virtual_display 541 590

# Both programs print the machine's uptime (centiseconds, one clock for
# both) with each position.
lua_uptime >> "$TREE/Data/LScripts/Loader.lua"
cat >> "$TREE/Data/LScripts/Loader.lua" <<'LUA'
io.stdout:setvbuf("line")
if os.getenv("RELAY_ROLE") == "server" then
LUA
lua_relay_pawn >> "$TREE/Data/LScripts/Loader.lua"
cat >> "$TREE/Data/LScripts/Loader.lua" <<'LUA'
    Game.AddCommand("park", "test: the pawn stands still at x z", function(rest)
        local _, _, x, z = string.find(rest, "(%S+)%s+(%S+)")
        RelayPawn.parked = { tonumber(x), tonumber(z) }
        DSConsole_AddMessage("PARKED " .. rest)
    end)
    function RelayPawn.Print(id)
        local x, y, z = ENTITY.GetPosition(id)
        -- The relay's clock now and the capture time of the newest frame
        -- it has served.
        local now, served = KMENU.IWTVStatus()
        print(string.format("SRV %.2f %.3f %.3f %.3f %d %d", Uptime(), x, y, z, now or -1, served or -1))
    end
else
    -- The spectator: the console line once the menu runs, then the pawn's
    -- every new position, and the recording commands when told.
    local gc = Game_GC
    local lastX, typed, seen = nil, false, 0
    local steps = {}
    -- The spectator's own camera steps aside for the test's.
    function Spectator:Tick() end
    for word in string.gmatch(os.getenv("WATCH_STEPS") or "", "[^;]+") do table.insert(steps, word) end
    function Game_GC()
        if gc then gc() end
        if not typed then
            typed = true
            print("> " .. os.getenv("WATCH_LINE"))
            Hud_OnConsoleCommand(os.getenv("WATCH_LINE"))
        end
        do
            -- The pawn: the model on the server pawn's circle or at its
            -- centre; away: the one parked out of the camera's view.
            local id, centre, away
            for e in pairs(WORLD and WORLD.GetEntityList(4) or {}) do
                local x, _, z = ENTITY.GetPosition(e)
                local d = math.sqrt((x - 22) ^ 2 + (z - 4.5) ^ 2)
                if d < 2.5 then id, centre = e, d < 0.05 end
                if math.abs(x - 22) < 0.05 and math.abs(z + 8) < 0.05 then away = true end
            end
            if Shots then
                -- A fixed camera on the yard's centre for the screenshots.
                CAM.SetPos(22, -0.1, 3.1)
                CAM.LookAt(22, -0.5, 4.5)
                Shots.still = (id and centre) and Shots.still + 1 or 0
                Shots.gone = away and Shots.gone + 1 or 0
                if Shots.still == 20 then print("PAWN PARKED") end
                if Shots.gone == 20 then print("PAWN AWAY") end
            end
            if id then
                local x, y, z = ENTITY.GetPosition(id)
                if x ~= lastX then
                    lastX = x
                    seen = seen + 1
                    -- The server's relay clock at the capture of the frame
                    -- shown.
                    local shownAt = KMENU.IWTVStatus()
                    print(string.format("SEEN %.2f %.3f %.3f %.3f %d", Uptime(), x, y, z, shownAt or -1))
                    -- At given counts of positions seen: console lines.
                    for _, step in ipairs(steps) do
                        local n, line = string.match(step, "^(%d+):(.*)$")
                        if tonumber(n) == seen and line == "shots" then Shots = { still = 0, gone = 0 } print("SHOTS")
                        elseif tonumber(n) == seen then print("> " .. line) Hud_OnConsoleCommand(line) end
                    end
                end
            end
        end
    end
end
LUA

printf 'ServerPort = %s\nIWTV = true\nIWTVDelay = 2000\n' "$PORT" > "$TREE/Bin/config.ini"
printf 'RenderDevice = %s\nResolution = "640X480"\n' "$DEVICE" > "$TREE/client/Bin/config.ini"
RELAY_ROLE=server
export RELAY_ROLE
server_start
unset RELAY_ROLE
server_wait "Serving DM_Sacred" || { fail "the server did not start"; cat "$TREE/server.out" "$TREE/stderr"; exit 1; }
server_send "spawn 5"
server_wait "^PAWN MADE" || { fail "no pawn"; cat "$TREE/server.out"; exit 1; }

# watch LINE STEPS: a launcher that types LINE; its output in $TREE/out.
watch() {
    (cd / && WATCH_LINE=$1 WATCH_STEPS=$2 exec timeout --foreground "$(time_left)" "$TREE/client/Bin/Grimhold" \
        >"$TREE/out" 2>&1) &
    CLIENT=$!
}
watch "watch 127.0.0.1" "40:tvrecord relaytest;80:tvstop;100:shots"
# A hundred positions: a loaded machine shows the relay's frames at a few a
# second.
wait_for_out "SHOTS" 150 || { fail "the spectator did not see the pawn move"; tail -40 "$TREE/out"; exit 1; }

# The pawn's path, on the relay's own clock: each position the spectator
# saw is one the server's pawn had (the latest before it was seen), in the
# server's order, and the spectator's frame times (the server's relay
# clock, counted from the first frame it was sent) run with the server's
# relay time at those positions: their difference stays within one of the
# server's ticks. On the machine's clock no frame is shown before its
# delay (less one of the server's frames, see below). The server serves each frame the delay after its capture on its
# relay clock: the newest frame it has served is between the delay and the
# delay, one capture interval (50 ms) and one of its ticks old.
python3 - "$TREE/server.out" "$TREE/out" <<'PY' || fail "the spectator's positions do not follow the server's 2 s later"
import sys
srv = [tuple(map(float, l.split()[1:])) for l in open(sys.argv[1]) if l.startswith("SRV ")]
seen = [tuple(map(float, l.split()[1:])) for l in open(sys.argv[2]) if l.startswith("SEEN ")]
steps = [b[4] - a[4] for a, b in zip(srv, srv[1:])]
tick = max(steps)
missing, order, offsets, early = 0, [], [], 0
for t, x, y, z, shown in seen:
    m = [i for i, s in enumerate(srv) if s[0] <= t and abs(s[1] - x) < 0.0015 and abs(s[3] - z) < 0.0015]
    if not m:
        missing += 1
        continue
    i = m[-1]
    order.append(i)
    offsets.append(srv[i][4] - shown)
    # The server had it from the first of its lines in a row with it (a
    # tick in which the pawn did not move prints it again).
    while i > 0 and abs(srv[i - 1][1] - x) < 0.0015 and abs(srv[i - 1][3] - z) < 0.0015:
        i -= 1
    # The server moves the pawn in its tick hook and prints it in its
    # collection hook, later in the same frame; the relay may capture the
    # frame between the two, so a position's line can trail its capture by
    # up to one of the server's frames (long ones on a loaded machine).
    if t - srv[i][0] < 2.0 - 0.02 - tick / 1000.0:
        early += 1
lags = [s[4] - s[5] for s in srv if s[5] > 0]
spread = max(offsets) - min(offsets) if offsets else -1
print("ok: %d positions seen, %d not the server's, %d early; the frame times run with the server's relay clock "
      "within %d ms; served %d to %d ms after capture on the relay's clock (its ticks up to %d ms)" %
      (len(seen), missing, early, spread, min(lags), max(lags), tick))
ok = (missing == 0 and early == 0 and order == sorted(order) and len(seen) >= 100 and 0 <= spread <= tick + 20 and
      2000 <= min(lags) and max(lags) <= 2000 + 50 + tick)
sys.exit(0 if ok else 1)
PY

# The recording holds the frames the spectator was shown between the two
# commands, read back with the format's own rules.
python3 - "$TREE/client/Recordings/relaytest.iwtv" "$TREE/out" <<'PY' || fail "the recording does not read back as the frames shown"
import struct, sys
data = open(sys.argv[1], "rb").read()
def cstr(b, at):
    end = b.index(b"\0", at)
    return b[at:end], end + 1
BASE = [(0x1, "I"), (0x2, "3f"), (0x4, "4f"), (0x8, "f"), (0x10, "B"), (0x20, "f"), (0x40, "f"), (0x80, "I"),
        (0x200, "I"), (0x400, "b"), (0x800, "B")]
def fields(b, at, bits, kind, rec):
    for bit, fmt in BASE + ([(0x2000, "f"), (0x4000, "s"), (0x8000, "B")] if kind == 4 else []):
        if bits & bit:
            if fmt == "s":
                v, at = cstr(b, at)
            else:
                v = struct.unpack_from("<" + fmt, b, at)
                at += struct.calcsize("<" + fmt)
            rec[bit] = v
    return at
def full(b, at):
    kind, rid = struct.unpack_from("<II", b, at)
    at += 8
    res, at = cstr(b, at)
    name, at = cstr(b, at)
    rec = {"kind": kind, "id": rid, "res": res}
    return fields(b, at, 0xFFFFFFFF, kind, rec), rec
frames, base, at = [], None, 0
while at + 5 <= len(data):
    kind, n = struct.unpack_from("<BI", data, at)
    m = data[at + 5:at + 5 + n]
    at += 5 + n
    if kind != 0:
        continue
    p = 2
    diff = struct.unpack_from("<H", m, 0)[0]
    while m[p] & 0x80:
        p += 1
    p += 1
    if m[p]:
        _, p = cstr(m, p + 1)
    else:
        p += 1
    p += 28 + 3 + 4
    count = struct.unpack_from("<H", m, p)[0]
    p += 2
    recs = []
    if diff == 0:
        for _ in range(count):
            p += 1
            p, r = full(m, p)
            recs.append(r)
    else:
        ops = m[p:p + (count + 3) // 4]
        p += (count + 3) // 4
        cur = 0
        for k in range(count):
            byte, sh = ops[k // 4], (k % 4) * 2
            op = ((byte >> sh) & 1) << 1 | ((byte >> (sh + 1)) & 1)
            if op == 2:
                p += 1
                p, r = full(m, p)
                recs.append(r)
                continue
            old = base[cur]
            cur += 1
            if op == 1:
                recs.append(dict(old))
            elif op == 3:
                bits = struct.unpack_from("<I", m, p)[0]
                r = dict(old)
                p = fields(m, p + 4, bits, r["kind"], r)
                recs.append(r)
    recs.sort(key=lambda r: -r["id"])
    frames.append(recs)
    base = recs
def pawn(recs):
    for r in recs:
        x, y, z = r[0x2]
        if ((x - 22) ** 2 + (z - 4.5) ** 2) ** 0.5 < 2.5 and r["kind"] == 4:
            return round(x, 3), round(z, 3)
lines = open(sys.argv[2]).read().split("\n")
a = lines.index("> tvrecord relaytest")
b = lines.index("> tvstop")
shown = [(float(l.split()[2]), float(l.split()[4])) for l in lines[a:b] if l.startswith("SEEN ")]
recorded = [pawn(f) for f in frames]
# Each shown position is in the recording, in order (the recording also
# holds the frames it started with).
i = 0
for s in shown:
    while i < len(recorded) and not (recorded[i] and abs(recorded[i][0] - s[0]) < 0.0015 and abs(recorded[i][1] - s[1]) < 0.0015):
        i += 1
    if i == len(recorded):
        print("shown %s not recorded" % (s,))
        sys.exit(1)
print("ok: the recording reads back as %d frames holding the %d positions shown while it ran" % (len(frames), len(shown)))
PY

# A screenshot with the pawn standing in front of the spectator's camera,
# and one after it walked out of view: the pawn is drawn in the level.
server_send "park 22 4.5"
wait_for_out "PAWN PARKED" 90 || fail "the spectator did not see the pawn stand still"
launcher_shot "$TREE/with.png"
server_send "park 22 -8"
wait_for_out "PAWN AWAY" 90 || fail "the spectator did not see the pawn walk away"
launcher_shot "$TREE/without.png"
python3 - "$TREE/with.png" "$TREE/without.png" <<'PY' || fail "the screenshots do not show the pawn in the level"
import subprocess, sys
def rgb(path):
    out = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True).stdout
    w, h = map(int, subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True).stdout.split())
    return w, h, out
w, h, a = rgb(sys.argv[1])
_, _, b = rgb(sys.argv[2])
changed = lit = 0
for y in range(h):
    for x in range(w):
        i = (y * w + x) * 3
        if max(abs(a[i + k] - b[i + k]) for k in range(3)) > 40:
            changed += 1
        if max(b[i:i + 3]) > 30:
            lit += 1
# The level is drawn (most of the frame is lit), and the pawn covers part of
# the middle of the frame.
print("ok: %d pixels differ with the pawn, %d%% of the frame is lit without it" % (changed, 100 * lit // (w * h)))
sys.exit(0 if changed > w * h // 200 and lit > w * h // 2 else 1)
PY

kill $CLIENT 2>/dev/null; wait $CLIENT 2>/dev/null; CLIENT=
server_stop
case "$(cat "$TREE/server.out" "$TREE/out")" in *"Script Error"*) fail "a script error" ;; *) echo "ok: no script error" ;; esac
[ "$FAILED" -eq 0 ] || { [ -n "${KEEP_RELAY_LOGS:-}" ] && cp "$TREE/server.out" "$TREE/stderr" "$TREE/out" "$TREE"/*.png "$TREE"/Bin/*.log "$KEEP_RELAY_LOGS"/; tail -n 30 "$TREE/server.out" "$TREE/stderr" "$TREE/out"; echo "$FAILED checks failed"; exit 1; }
echo "all checks passed"
