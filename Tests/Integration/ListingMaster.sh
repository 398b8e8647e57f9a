#!/usr/bin/env bash
# The listing master with the real programs on loopback: GHMaster, two
# GHServers reporting to it (Cfg.ListingMaster), a third set the same way
# but started "+private", a forged heartbeat whose game port does not
# answer, and a headless Grimhold whose Multiplayer page lists the master's
# servers (the Internet list), all while another port of this host floods
# the master with heartbeats and list requests in its name, and a heartbeat
# from another port of the private server's host names its game port. The launcher
# lists both public servers with their maps and player counts and neither
# the private one (which the master never hears of, though it answers
# queries) nor the forged one;
# after one server is killed and the master reports it forgotten, a second
# refresh lists only the other.
#   ListingMaster.sh BUILD
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
[ -e "$BUILD/Bin/Grimhold" ] && [ -e "$BUILD/Bin/Lumen10.so" ] && [ -e "$BUILD/Bin/GHMaster" ] ||
    { echo "FAIL: the launcher, its render device and the master were not built"; exit 1; }
command -v python3 >/dev/null || { echo "skipped: python3 missing"; exit 77; }
net_tree "$BUILD"
MASTER= SERVER2= FORGER= PRIVATE= FLOOD=
cleanup() {
    [ -n "$FLOOD" ] && kill "$FLOOD" 2>/dev/null
    [ -n "$MASTER" ] && kill "$MASTER" 2>/dev/null
    [ -n "$SERVER2" ] && kill "$SERVER2" 2>/dev/null
    [ -n "$PRIVATE" ] && kill "$PRIVATE" 2>/dev/null
    [ -n "$FORGER" ] && kill "$FORGER" 2>/dev/null
    net_tree_cleanup
}
trap cleanup EXIT

MPORT=$(free_port)
PORT2=$(free_port)
[ "$PORT2" != "$PORT" ] || PORT2=$((PORT + 1))
PORT3=$(free_port)
while [ "$PORT3" = "$PORT" ] || [ "$PORT3" = "$PORT2" ]; do PORT3=$((PORT3 + 1)); done
# The master forgets a server 15 s after its last answer (it asks every 5 s):
# long enough that a loaded machine's server, busy loading its level, is not
# forgotten.
(cd / && exec timeout --foreground "$(time_left)" "$TREE/Bin/GHMaster" +port "$MPORT" +interface 127.0.0.1 +timeout 15 \
    </dev/null >"$TREE/master.out" 2>&1) &
MASTER=$!
wait_for "$TREE/master.out" "Listing master on port $MPORT" 20 || { fail "the master did not start"; cat "$TREE/master.out"; exit 1; }

mkdir -p "$TREE/second" && cp -r "$TREE/Bin" "$TREE/second/Bin" && ln -s ../Data "$TREE/second/Data"
mkdir -p "$TREE/private" && cp -r "$TREE/Bin" "$TREE/private/Bin" && ln -s ../Data "$TREE/private/Data"
# The private server first: it is serving (its heartbeats, had it any,
# would go from its first frames) before the public ones start.
printf 'ServerPort = %s\nServerName = "Private Arena"\nMaxPlayers = 4\nListingMaster = "127.0.0.1:%s"\n' \
    "$PORT3" "$MPORT" >"$TREE/private/Bin/config.ini"
(cd / && exec timeout --foreground "$(time_left)" "$TREE/private/Bin/GHServer" +private </dev/null >"$TREE/private.out" 2>&1) &
PRIVATE=$!
wait_for "$TREE/private.out" "Serving DM_Sacred on port $PORT3" 60 ||
    { fail "the private server did not start"; cat "$TREE/private.out"; exit 1; }
printf 'ServerPort = %s\nServerName = "First Arena"\nMaxPlayers = 8\nListingMaster = "127.0.0.1:%s"\n' \
    "$PORT" "$MPORT" >"$TREE/Bin/config.ini"
printf 'ServerPort = %s\nServerName = "Second Arena"\nMaxPlayers = 6\nListingMaster = "127.0.0.1:%s"\n' \
    "$PORT2" "$MPORT" >"$TREE/second/Bin/config.ini"
# From the servers' start to the launcher's first list, another port of
# this host (127.0.0.1, where the servers and the launcher talk from) sends
# the master heartbeats and list requests without their challenge, 10 and
# 50 a second (at most two minutes): in the name of the same address, they
# must spend none of its budgets.
timeout --foreground "$(time_left)" python3 - "$MPORT" "$PORT" >"$TREE/flood.out" 2>&1 <<'PY' &
import socket, sys, time
master, port = ("127.0.0.1", int(sys.argv[1])), int(sys.argv[2])
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 0))
s.setblocking(False)
hb = ("\\heartbeat\\%d\\gamename\\grimholdpc\\statechanged\\openplaying" % port).encode()
ask = b"\\list\\0badf00d\\gamename\\grimholdpc\\gamever\\1.4"
start = time.monotonic()
sent = 0
while time.monotonic() - start < 120:
    tick = time.monotonic()
    s.sendto(hb, master)
    for _ in range(5):
        s.sendto(ask, master)
    sent += 6
    try:
        while True:
            s.recv(600)
    except BlockingIOError:
        pass
    time.sleep(max(0.0, 0.1 - (time.monotonic() - tick)))
print("flood sent", sent)
PY
FLOOD=$!
(cd / && exec timeout --foreground "$(time_left)" "$TREE/Bin/GHServer" </dev/null >"$TREE/server.out" 2>&1) &
SERVER=$!
(cd / && exec timeout --foreground "$(time_left)" "$TREE/second/Bin/GHServer" </dev/null >"$TREE/second.out" 2>&1) &
SERVER2=$!
wait_for "$TREE/master.out" "Listed 127.0.0.1:$PORT " 60 && echo "ok: the master lists the first server" ||
    { fail "the master did not list the first server"; cat "$TREE/master.out" "$TREE/server.out"; exit 1; }
wait_for "$TREE/master.out" "Listed 127.0.0.1:$PORT2 " 60 && echo "ok: the master lists the second server" ||
    { fail "the master did not list the second server"; cat "$TREE/master.out" "$TREE/second.out"; exit 1; }

# A forged heartbeat: it comes from the port it names and echoes its
# challenge (so its address receives), but never answers the master's
# query there. And a heartbeat from another port of this host naming the
# private server's game port (which would answer a query): the master
# takes a heartbeat without a private endpoint only from the port it names.
# Each is followed by an availability check, whose answer shows the master
# has read what came before it; a challenge for the second is echoed.
FORGED=$(free_port)
timeout --foreground "$(time_left)" python3 - "$MPORT" "$FORGED" "$PORT3" >"$TREE/forger.out" 2>&1 <<'PY' &
import socket, sys
master, forged, private = ("127.0.0.1", int(sys.argv[1])), int(sys.argv[2]), int(sys.argv[3])
def heartbeat(port):
    return "\\heartbeat\\%d\\gamename\\grimholdpc\\statechanged\\openplaying\\gamever\\1.4" % port
def exchange(s, text):
    # The datagram, then the check; what came before the check's answer.
    s.sendto(text.encode(), master)
    s.sendto(b"\\available\\0badf00d\\grimholdpc\\0", master)
    got = []
    while True:
        d = s.recv(600).decode("latin-1")
        if d.startswith("\\available\\0badf00d\\"):
            return got
        got.append(d)
def challenge(got):
    return next((d.split("\\")[2] for d in got if d.startswith("\\challenge\\")), None)
silent = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
silent.bind(("127.0.0.1", forged))  # holds the port, never answers a query
c = challenge(exchange(silent, heartbeat(forged)))
exchange(silent, heartbeat(forged) + "\\challenge\\" + c)
print("forged heartbeat sent", flush=True)
other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
other.bind(("127.0.0.1", 0))
c = challenge(exchange(other, heartbeat(private)))
if c:
    exchange(other, heartbeat(private) + "\\challenge\\" + c)
print("heartbeat naming the private port sent; a challenge came back" if c else
      "heartbeat naming the private port sent; no answer", flush=True)
while True:
    silent.recv(600)
PY
FORGER=$!
wait_for "$TREE/master.out" "Not listed 127.0.0.1:$FORGED: its game port did not answer" 60 &&
    echo "ok: the forged heartbeat is dropped unlisted" || { fail "the master did not drop the forged heartbeat"; cat "$TREE/forger.out"; }
wait_for "$TREE/forger.out" "heartbeat naming the private port sent" 60 ||
    { fail "the heartbeat naming the private port was not sent"; cat "$TREE/forger.out"; }
check_contains "the heartbeat naming the private port from another port is not answered" \
    "$(grep 'naming the private port' "$TREE/forger.out")" "no answer"

# The launcher: the Multiplayer page on the master's list once the main
# menu is up; a second refresh once the test has made its mark.
cat >> "$TREE/Data/LScripts/Loader.lua" <<'LUA'
io.stdout:setvbuf("line")
local opened, again
function Game_GC()
    if not opened and KilnMenu.Screen == MainMenu then
        opened = true
        MultiplayerMenu.Internet = true
        KilnMenu:ActivateScreen(MultiplayerMenu)
        print("INTERNET PAGE")
    end
    if not again then
        local f = io.open(os.getenv("GH_REFRESH_MARK") or "")
        if f then
            f:close()
            again = true
            print("REFRESH AGAIN")
            KilnMenu:RefreshServerList()
        end
    end
end
LUA
printf 'ListingMaster = "127.0.0.1:%s"\n' "$MPORT" >"$TREE/client/Bin/config.ini"
MARK="$TREE/refresh.mark"
(cd / && GH_REFRESH_MARK="$MARK" exec timeout --foreground "$(time_left)" "$TREE/client/Bin/Grimhold" >"$TREE/client.out" 2>&1) &
CLIENT=$!
wait_for "$TREE/client.out" "server list finished" 60 ||
    { fail "the launcher's Internet list did not finish"; cat "$TREE/client.out"; exit 1; }
kill "$FLOOD" 2>/dev/null
wait "$FLOOD" 2>/dev/null
FLOOD=
ROWS=$(grep "server list row" "$TREE/client.out")
echo "$ROWS" | sed 's/^/  /'
# A row: name (version), map, players, ping, address.
row() { # text name map players address
    printf '%s\n' "$1" | grep -qE "server list row [0-9]+: $2( \(v[^)]*\))?, $3, $4, [0-9]+, $5\$"
}
row "$ROWS" "First Arena" DM_Sacred 0/8 "127.0.0.1:$PORT" && echo "ok: the first server is listed with its map and players" ||
    fail "the first server's row is missing"
row "$ROWS" "Second Arena" DM_Sacred 0/6 "127.0.0.1:$PORT2" && echo "ok: the second server is listed with its map and players" ||
    fail "the second server's row is missing"
case "$ROWS" in *":$FORGED"*) fail "the forged server is listed" ;; *) echo "ok: the forged server is not listed" ;; esac
case "$ROWS" in *"Private Arena"*|*":$PORT3"*) fail "the private server is listed" ;; *) echo "ok: the private server is not listed" ;; esac
# The master never heard of it: no line names its port.
grep -q ":$PORT3" "$TREE/master.out" && { fail "the master heard of the private server"; grep ":$PORT3" "$TREE/master.out"; } ||
    echo "ok: the master never hears of the private server"
# It still answers a query of the local network.
if command -v quakestat >/dev/null; then
    Q=$(quakestat -retry 3 -timeout 5 -gs4 "127.0.0.1:$PORT3" -raw , | head -1)
    check_contains "the private server answers a query" "$Q" "GS4,127.0.0.1:$PORT3,Private Arena,DM_Sacred,4,0,"
fi
check_contains "the footer counts two servers" "$(grep "server list finished" "$TREE/client.out")" "2 servers"

# The second server is killed (no closing heartbeat): the master forgets it
# after its time-out, and the next refresh lists the first alone.
# (The server itself, not the timeout that bounds it.)
pkill -KILL -P "$SERVER2"
wait "$SERVER2" 2>/dev/null
SERVER2=
wait_for "$TREE/master.out" "Forgot 127.0.0.1:$PORT2: no answer" 60 && echo "ok: the master forgets the killed server" ||
    { fail "the master did not forget the killed server"; cat "$TREE/master.out"; }
grep -q "Forgot 127.0.0.1:$PORT:" "$TREE/master.out" && fail "the master forgot the running server too"
grep -q ":$PORT3" "$TREE/master.out" && fail "the master heard of the private server later"
touch "$MARK"
wait_for "$TREE/client.out" "REFRESH AGAIN" 60 || fail "the launcher did not refresh again"
AFTER=
for _ in $(seq 1 600); do
    AFTER=$(sed -n '/REFRESH AGAIN/,$p' "$TREE/client.out")
    case "$AFTER" in *"server list finished"*) break ;; esac
    sleep 0.1
done
check_contains "the second refresh finishes with one server" "$AFTER" "server list finished: 1 servers"
row "$AFTER" "First Arena" DM_Sacred 0/8 "127.0.0.1:$PORT" && echo "ok: the second refresh lists the first server" ||
    fail "the second refresh does not list the first server"
case "$AFTER" in *"Second Arena"*) fail "the killed server is still listed" ;; *) echo "ok: the killed server is gone" ;; esac

kill -TERM "$MASTER"
wait_for "$TREE/master.out" "Listing master stopped" 20 && echo "ok: the master stops on SIGTERM" || fail "the master did not stop on SIGTERM"
if wait_for_end "$MASTER"; then
    wait "$MASTER"
    check_eq "the master ends with code 0 after SIGTERM" "0" "$?"
else
    fail "the master did not end after SIGTERM"
fi
MASTER=
[ "$FAILED" -eq 0 ] || { echo "$FAILED checks failed"; exit 1; }
echo "all checks passed"
