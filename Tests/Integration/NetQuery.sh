#!/usr/bin/env bash
# Query tools as a server operator runs them: the dedicated server on the
# sample level with one headless client in play, read by quakestat in every
# request form of the game-port protocols (-gps, -gs2, -gs3, -gs4, each
# plain, with -R, with -P and with both) and the status port's (-eye), each
# form several times in a row.
#   NetQuery.sh BUILD
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
command -v quakestat >/dev/null || { echo "quakestat (qstat) is not installed"; exit 77; }
[ -e "$BUILD/Bin/Grimhold" ] && [ -e "$BUILD/Bin/Lumen10.so" ] || { echo "FAIL: the launcher and its render device were not built"; exit 1; }
net_tree "$BUILD"

printf 'ServerPort = %s\nServerName = "Query Arena"\nMaxPlayers = 8\n' "$PORT" > "$TREE/Bin/config.ini"
(cd / && exec "$TREE/Bin/GHServer" </dev/null >"$TREE/server.out" 2>&1) &
SERVER=$!
wait_for "$TREE/server.out" "Serving" 20 || { fail "the server did not start"; cat "$TREE/server.out"; exit 1; }
(cd / && exec timeout "$(time_left)" "$TREE/client/Bin/Grimhold" +connect "127.0.0.1:$PORT" >"$TREE/client.out" 2>&1) &
CLIENT=$!
wait_for "$TREE/server.out" "Client 0 connected" 30 ||
    { fail "the server did not see the client"; cat "$TREE/server.out" "$TREE/client.out"; exit 1; }
wait_for "$TREE/client.out" "Playing DM_Sacred" 30 || { fail "the client did not reach play"; cat "$TREE/client.out"; }

# One answer: the raw line of the server (comma-separated: type, address,
# name, map, max players, players, ...) with the rules (-R) or the players
# (-P) on the lines after it. quakestat's own retries are off: a form that
# is not answered at the first request fails.
query() { # type options...
    local type=$1
    shift
    quakestat -retry 1 -timeout 5 "$@" "$type" "127.0.0.1:$PORT" -raw ,
}
ROUNDS=3
for type in -gps -gs2 -gs3 -gs4; do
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
