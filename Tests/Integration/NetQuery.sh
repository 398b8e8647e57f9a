#!/usr/bin/env bash
# Query tools as a server operator runs them: the dedicated server on the
# sample level with one headless client in play, read by quakestat in every
# request form of the game-port protocols (-gps, -gs2, -gs3, -gs4, each
# plain, with -R, with -P and with both) and the status port's (-eye), each
# form several times in a row.
#   NetQuery.sh BUILD
set -u
. "$(dirname "$0")/common.sh"
# The game port, its status port (+ 123) and the unproven source address
# 127.0.0.2 belong to this test alone: a status port held by any other
# program leaves the probe's status query unanswered.
own_network_script "$0" "$@"
BUILD=$1
command -v quakestat >/dev/null || { echo "quakestat (qstat) is not installed"; exit 77; }
[ -e "$BUILD/Bin/Grimhold" ] && [ -e "$BUILD/Bin/Lumen10.so" ] || { echo "FAIL: the launcher and its render device were not built"; exit 1; }
net_tree "$BUILD"

printf 'ServerPort = %s\nServerName = "Query Arena"\nMaxPlayers = 8\n' "$PORT" > "$TREE/Bin/config.ini"
(cd / && exec "$TREE/Bin/GHServer" </dev/null >"$TREE/server.out" 2>&1) &
SERVER=$!
wait_for "$TREE/server.out" "Serving" 20 || { fail "the server did not start"; cat "$TREE/server.out"; exit 1; }
! grep -q "status query port .* could not be bound" "$TREE/server.out" ||
    { fail "the server could not bind its status port $((PORT + 123))"; cat "$TREE/server.out"; exit 1; }
(cd / && exec timeout --foreground "$(time_left)" "$TREE/client/Bin/Grimhold" +connect "127.0.0.1:$PORT" >"$TREE/client.out" 2>&1) &
CLIENT=$!
wait_for "$TREE/server.out" "Client 0 connected" 30 ||
    { fail "the server did not see the client"; cat "$TREE/server.out" "$TREE/client.out"; exit 1; }
wait_for "$TREE/client.out" "Playing DM_Sacred" 30 || { fail "the client did not reach play"; cat "$TREE/client.out"; }

# One answer: the raw line of the server (comma-separated: type, address,
# name, map, max players, players, ...) with the rules (-R) or the players
# (-P) on the lines after it. quakestat's own retries are off: a form that
# is not answered at the first request fails.
# Every query leaves from one source port (-srcport): the forms without a
# challenge are answered in full only at the address and port that passed
# one, and each quakestat run would otherwise take a port of its own.
SRC=$(free_port)
[ "$SRC" != "$PORT" ] || SRC=$((PORT + 1))
query() { # type options...
    local type=$1
    shift
    quakestat -retry 1 -timeout 5 -srcport "$SRC" "$@" "$type" "127.0.0.1:$PORT" -raw ,
}
# The answers to an address that has not shown it receives, from 127.0.0.2
# (an address quakestat does not use): the status port's 1-byte query gets
# nothing, the text query 19 bytes, the sections query only the challenge;
# once the address passed a challenge each gets its full answer.
# Each answer is awaited for at most WAIT seconds: one that does not come
# ends the probe with the request it was waiting for.
PROBE=$(timeout --foreground "$(time_left)" python3 - "$PORT" 30 <<'PY'
import socket, sys
port, wait = int(sys.argv[1]), float(sys.argv[2])
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.2", 0))
s.settimeout(wait)
game, status = ("127.0.0.1", port), ("127.0.0.1", port + 123)
seen = {"status": 0}
asked = {"what": ""}
def answer(to):
    while True:
        try:
            data, frm = s.recvfrom(2048)
        except socket.timeout:
            print("no answer to", asked["what"], flush=True)
            sys.exit(1)
        if frm[1] == port + 123:
            seen["status"] += 1
        if frm == to:
            return data
def ask(what):
    asked["what"] = what
    sys.stdout.flush()
s.sendto(b"s", status)
ask("the text query before the challenge")
s.sendto(b"\\status\\", game)
print("text before", len(answer(game)))
ask("the sections query before the challenge")
s.sendto(b"\xfe\xfd\x00\x01\x02\x03\x04\xff\xff\xff", game)
a = answer(game)
print("sections before", len(a), "challenge" if a[0] == 9 else "data")
c = int(a[5:-1])
ask("the key-value query with the challenge")
s.sendto(b"\xfe\xfd\x00\x01\x02\x03\x04" + c.to_bytes(4, "big") + b"\xff\xff\xff\x01", game)
print("key values with the challenge", len(answer(game)))
ask("the text query after the challenge")
s.sendto(b"\\status\\", game)
print("text after", len(answer(game)))
ask("the sections query after the challenge")
s.sendto(b"\xfe\xfd\x00\x01\x02\x03\x04\xff\xff\xff", game)
print("sections after", len(answer(game)))
ask("the status port after the challenge")
s.sendto(b"s", status)
print("status after", len(answer(status)), "status answers", seen["status"])
# Another port of the same address has shown nothing: it gets what an
# unproven address gets.
o = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
o.bind(("127.0.0.2", 0))
o.settimeout(wait)
o.sendto(b"s", status)
o.sendto(b"\\status\\", game)
try:
    data, frm = o.recvfrom(2048)
    print("other port", frm[1] - port, len(data), flush=True)
except socket.timeout:
    print("no answer to the other port's text query", flush=True)
    sys.exit(1)
o.settimeout(0.5)
try:
    data, frm = o.recvfrom(2048)
    print("other port", frm[1] - port, len(data), flush=True)
except socket.timeout:
    pass
PY
)
echo "$PROBE" | sed 's/^/  probe: /'
case "$PROBE" in *"no answer to "*) fail "the probe got $(printf '%s\n' "$PROBE" | grep -o 'no answer to .*')" ;; esac
num() { printf '%s\n' "$PROBE" | sed -n "s/^$1 \([0-9]*\).*/\1/p"; }
[ "$(num "text before")" = 19 ] && echo "ok: the text query gets 19 bytes before a challenge" ||
    fail "the text query before a challenge got $(num "text before") bytes"
case "$PROBE" in *"sections before "*" challenge"*) echo "ok: the sections query gets the challenge first" ;;
    *) fail "the sections query before a challenge got data" ;; esac
[ "$(num "sections before")" -le 30 ] 2>/dev/null || fail "the sections query's first answer is over three times its 10 bytes"
[ "$(num "sections after")" -gt 100 ] 2>/dev/null && [ "$(num "text after")" -gt 100 ] 2>/dev/null &&
    echo "ok: after the challenge the text and sections queries get their data" ||
    fail "after the challenge the answers stayed short"
case "$PROBE" in
    *"status answers 1"*) echo "ok: the status port answered only after the challenge" ;;
    *"status answers "*) fail "the status port answered an address that had not passed a challenge" ;;
    *) fail "the status port did not answer after the challenge" ;;
esac

[ "$(printf '%s\n' "$PROBE" | grep -c '^other port ')" = 1 ] && [ "$(num "other port 0")" = 19 ] &&
    echo "ok: another port of a proven address gets 19 bytes for the text query and nothing from the status port" ||
    fail "another port of a proven address got more than an unproven one"

# What a user sees without -srcport: each quakestat run takes a port of its
# own, so -eye (no challenge at all) gets no answer even right after -gs4.
quakestat -retry 1 -timeout 5 -gs4 "127.0.0.1:$PORT" -raw , >/dev/null
A=$(quakestat -retry 1 -timeout 2 -eye "127.0.0.1:$PORT" -raw ,)
case "$A" in
    "EYE,127.0.0.1:$PORT,Query Arena"*) fail "-eye from a port that passed no challenge got the full answer" ;;
    *) echo "ok: -eye from a port of its own gets no full answer: [$A]" ;;
esac

# -gs4 and -gs3 pass the challenge; -gs2, -gps and -eye have none, and are
# answered in full at 127.0.0.1 and the source port because that passed
# one.
ROUNDS=3
for type in -gs4 -gs3 -gs2 -gps; do
    T=$(echo "${type#-}" | tr a-z A-Z)
    for opts in "" "-R" "-P" "-R -P"; do
        name="$type${opts:+ $opts}"
        before=$FAILED
        for round in $(seq 1 $ROUNDS); do
            # shellcheck disable=SC2086
            A=$(query "$type" $opts)
            first=$(printf '%s\n' "$A" | head -1)
            case "$first" in
                "$T,127.0.0.1:$PORT,Query Arena,DM_Sacred,8,1,"*) ;;
                *) fail "$name (round $round): no answer with the host, map and player count"; echo "  got: [$A]"; continue ;;
            esac
            case "$opts" in *-R*)
                case "$A" in *"gametype=Free For All"*) ;; *) fail "$name (round $round): the rules are missing"; echo "  got: [$A]" ;; esac ;;
            esac
            case "$opts" in *-P*)
                case "$A" in *$'\n'Player0,*) ;; *) fail "$name (round $round): the player is missing"; echo "  got: [$A]" ;; esac ;;
            esac
        done
        [ "$FAILED" -eq "$before" ] && echo "ok: $name answers $ROUNDS times"
    done
done
for opts in "" "-R" "-P" "-R -P"; do
    name="-eye${opts:+ $opts}"
    before=$FAILED
    for round in $(seq 1 $ROUNDS); do
        # shellcheck disable=SC2086
        A=$(query -eye $opts)
        case "$A" in
            "EYE,127.0.0.1:$PORT,Query Arena,DM_Sacred,8,1,"*) ;;
            *) fail "$name (round $round): no answer on the status port"; echo "  got: [$A]" ;;
        esac
    done
    [ "$FAILED" -eq "$before" ] && echo "ok: $name answers $ROUNDS times"
done
kill -0 "$CLIENT" 2>/dev/null && ! grep -q "Network 1" "$TREE/client.out" && echo "ok: the client stays connected" ||
    fail "the client lost its connection"

[ "$FAILED" -eq 0 ] || { echo "$FAILED checks failed"; exit 1; }
echo "all checks passed"
