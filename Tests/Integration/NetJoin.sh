#!/usr/bin/env bash
# Two real programs on loopback: the dedicated server on the sample level
# and a headless client started with "+connect". The client is admitted and
# reaches play; a wrong password is refused with "EnterPassword"; quakestat
# reads the server on the game port and on port + 123; a flood of junk and
# hostile handshakes leaves the server running with the client still in;
# config.ini keeps only the password's verifier, which is no password.
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
command -v quakestat >/dev/null || { echo "quakestat (qstat) is not installed"; exit 77; }
[ -e "$BUILD/Bin/Grimhold" ] && [ -e "$BUILD/Bin/Lumen10.so" ] || { echo "FAIL: the launcher and its render device were not built"; exit 1; }
make_tree "$BUILD"
SERVER= CLIENT=
cleanup() {
    [ -n "$CLIENT" ] && kill "$CLIENT" 2>/dev/null
    [ -n "$SERVER" ] && kill "$SERVER" 2>/dev/null
    wait_programs || STOP_FAILED=1
    rm -rf "$TREE"
    [ -z "${STOP_FAILED:-}" ] || exit 1
}
trap cleanup EXIT
export XDG_RUNTIME_DIR="$TREE/run" SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
PORT=$(free_port)
# The client runs from a copy of the programs of its own (its own config.ini).
mkdir -p "$TREE/client" && cp -r "$TREE/Bin" "$TREE/client/Bin" && ln -s ../Data "$TREE/client/Data"

start_server() { # config lines
    printf '%b\n' "$1" > "$TREE/Bin/config.ini"
    (cd / && exec "$TREE/Bin/GHServer" </dev/null >"$TREE/server.out" 2>&1) &
    SERVER=$!
    for _ in $(seq 1 100); do grep -q "Serving" "$TREE/server.out" 2>/dev/null && return; sleep 0.1; done
    fail "server did not start"; cat "$TREE/server.out"
}
stop_server() { kill "$SERVER" 2>/dev/null; wait "$SERVER" 2>/dev/null; SERVER=; }
start_client() { # extra arguments
    (cd / && exec timeout --foreground "$(time_left)" "$TREE/client/Bin/Grimhold" +connect "127.0.0.1:$PORT" "$@" >"$TREE/client.out" 2>&1) &
    CLIENT=$!
}
stop_client() { kill "$CLIENT" 2>/dev/null; wait "$CLIENT" 2>/dev/null; CLIENT=; }
wait_for() { # file text seconds
    for _ in $(seq 1 $(($3 * 10))); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
    return 1
}

# ---------------------------------------------------------------- join and play
start_server "ServerPort = $PORT\nServerName = \"Loopback Arena\"\nMaxPlayers = 8"
start_client
wait_for "$TREE/client.out" "Playing DM_Sacred" 30 && echo "ok: client reaches play" ||
    { fail "client did not reach play"; cat "$TREE/client.out"; }
wait_for "$TREE/server.out" "Client 0 connected" 10 && echo "ok: server admits the client" ||
    { fail "server did not see the client"; cat "$TREE/server.out"; }

# ---------------------------------------------------------------- queries
# Both from one source port: the status port answers in full only the
# address and port that passed the game port's challenge.
QSRC=$(free_port)
[ "$QSRC" != "$PORT" ] || QSRC=$((PORT + 1))
Q=$(quakestat -srcport "$QSRC" -gs4 "127.0.0.1:$PORT" -R -P -raw ,)
check_contains "game-port query: host name and map" "$Q" "GS4,127.0.0.1:$PORT,Loopback Arena,DM_Sacred,8,1,"
check_contains "game-port query: a rule" "$Q" "gametype=Free For All"
check_contains "game-port query: the player" "$Q" "Player0,"
E=$(quakestat -srcport "$QSRC" -eye "127.0.0.1:$PORT" -R -P -raw ,)
check_contains "status-port query: host, map, players" "$E" "EYE,127.0.0.1:$PORT,Loopback Arena,DM_Sacred,8,1,"
check_contains "status-port query: rules" "$E" "cfg_servername=Loopback Arena"
check_contains "status-port query: server port rule" "$E" "cfg_serverport=$PORT"

# ---------------------------------------------------------------- flood
# Junk, short datagrams, hostile handshakes and fake peer packets from many
# source ports, bounded in count and time.
SPID=$SERVER
RSS0=$(awk '/VmRSS/ {print $2}' /proc/$SPID/status)
flood() {
    for i in $(seq 1 200); do
        printf 'junk%d' "$i" >/dev/udp/127.0.0.1/$PORT
        printf '\xff\xff\xff\xff\x02' >/dev/udp/127.0.0.1/$PORT
        printf '\xff\xff\xff\xff\x04\x31\x2e\x34\x01\x00\x00\x00\x00' >/dev/udp/127.0.0.1/$PORT
        printf '\xff\xff\xff\xff\x01\x00' >/dev/udp/127.0.0.1/$PORT
        printf '\xff\xff\xff\xff\x09' >/dev/udp/127.0.0.1/$PORT
        printf '\x7f\xff\xff\xf0\x00\x00\x00\x00\x0a\x00\x00\x00\x00\x00\x00\x00\x00' >/dev/udp/127.0.0.1/$PORT
        printf '\xfe\xfd\x00\x10\x20\x30\x40\x00\x00\x00\x00\xff\xff\xff\x01' >/dev/udp/127.0.0.1/$PORT
        printf 's' >/dev/udp/127.0.0.1/$((PORT + 123))
    done
}
timeout 60 bash -c "$(declare -f flood); PORT=$PORT; flood" 2>/dev/null
# A query sent after the flood is answered once the server has read the
# datagrams queued before it.
for _ in $(seq 1 30); do
    quakestat -gs4 "127.0.0.1:$PORT" -R -P -raw , | grep -q "^GS4,127.0.0.1:$PORT,Loopback Arena" && break
    kill -0 "$SPID" 2>/dev/null || break
done
kill -0 "$SPID" 2>/dev/null && echo "ok: server survives the flood" || fail "server died in the flood"
RSS1=$(awk '/VmRSS/ {print $2}' /proc/$SPID/status 2>/dev/null || echo 0)
[ "$RSS1" -lt $((RSS0 + 20000)) ] && echo "ok: memory stays bounded ($RSS0 -> $RSS1 kB)" ||
    fail "memory grew in the flood ($RSS0 -> $RSS1 kB)"
kill -0 "$CLIENT" 2>/dev/null && ! grep -q "Network 1" "$TREE/client.out" && echo "ok: the client is still connected" ||
    { fail "the client lost its connection"; cat "$TREE/client.out"; }
stop_client
stop_server

# ---------------------------------------------------------------- password
start_server "ServerPort = $PORT\nServerPassword = \"open-sesame\""
CFG=$(cat "$TREE/Bin/config.ini")
start_client +password wrong
wait_for "$TREE/client.out" "EnterPassword" 20 && echo "ok: a wrong password is refused with EnterPassword" ||
    { fail "no EnterPassword"; cat "$TREE/client.out"; }
grep -q "Playing" "$TREE/client.out" && fail "a wrong password reached play"
stop_client
printf 'quit\n' > /dev/null
stop_server
CFG=$(cat "$TREE/Bin/config.ini")
case "$CFG" in *"open-sesame"*) fail "config.ini holds the server password in the clear" ;;
    *'ServerPassword = "verifier:'*) echo "ok: config.ini keeps only the password's verifier" ;;
    *) fail "config.ini lost the server password"; echo "$CFG" ;; esac
STORED=$(sed -n 's/^.*ServerPassword = "\(verifier:[^"]*\)".*$/\1/p' "$TREE/Bin/config.ini")
# The stored verifier admits the right password, and is itself no password.
start_server "$(cat "$TREE/Bin/config.ini")"
start_client +password "$STORED"
wait_for "$TREE/client.out" "EnterPassword" 20 && echo "ok: the stored verifier is refused as a password" ||
    { fail "the stored verifier was not refused"; cat "$TREE/client.out"; }
stop_client
start_client +password "open-sesame"
wait_for "$TREE/client.out" "Playing DM_Sacred" 30 && echo "ok: the right password is admitted" ||
    { fail "the right password was refused"; cat "$TREE/client.out"; }
stop_client
stop_server
# The key older versions stored cannot be checked: the server says so and
# does not start, and config.ini keeps what it held.
OLDKEY="key:$(printf '%064d' 0)"
printf '%b\n' "ServerPort = $PORT\nServerPassword = \"$OLDKEY\"" > "$TREE/Bin/config.ini"
(cd / && exec timeout 30 "$TREE/Bin/GHServer" </dev/null >"$TREE/server.out" 2>&1)
RC=$?
[ "$RC" -ne 0 ] && [ "$RC" -ne 124 ] && echo "ok: a server with the old key form does not start" ||
    { fail "a server with the old key form ended with $RC"; cat "$TREE/server.out"; }
grep -q "older form" "$TREE/server.out" && echo "ok: it says why" || { fail "no reason given"; cat "$TREE/server.out"; }
grep -q "$OLDKEY" "$TREE/Bin/config.ini" && echo "ok: config.ini is left as it was" || fail "config.ini was rewritten"

[ "$FAILED" -eq 0 ] || { echo "$FAILED checks failed"; exit 1; }
echo "all checks passed"
