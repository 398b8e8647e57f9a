#!/usr/bin/env bash
# A dedicated server with the spectator relay on and no master list sends
# nothing to any address but loopback: every connect and send of the
# process and its threads is traced (strace follows its own child, no root
# needed) while it serves the sample level and its relay, and each
# destination must be a loopback one. With a master list set, the same
# trace sees the heartbeat leave for it (the check can see what it forbids).
#   RelayStaysLocal.sh BUILD
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
[ -e "$BUILD/Bin/GHServer" ] || { echo "FAIL: the server was not built"; exit 1; }
command -v strace >/dev/null || { echo "skipped: strace missing"; exit 77; }
strace -f -qq -e trace=connect -o /dev/null true 2>/dev/null || { echo "skipped: tracing is not allowed here"; exit 77; }
make_tree "$BUILD"
SERVER=
trap '[ -n "$SERVER" ] && kill "$SERVER" 2>/dev/null; wait_programs || STOP_FAILED=1; rm -rf "$TREE"; [ -z "${STOP_FAILED:-}" ] || exit 1' EXIT
PORT=$(free_port)

# run CONFIG: the server under the trace until it has served twenty frames
# with its relay; the trace in $TREE/trace.
run() {
    printf 'ServerPort = %s\nIWTV = true\nIWTVDelay = 2000\n%s' "$PORT" "$1" > "$TREE/Bin/config.ini"
    rm -f "$TREE/server.in" "$TREE/server.out" "$TREE/trace"
    mkfifo "$TREE/server.in"
    # The relay binds its fixed ports (3459, 3461): on a network of its own
    # no other program on the machine holds them.
    (cd / && own_network timeout "$(time_left)" strace -f -qq -e trace=bind,connect,sendto,sendmsg,sendmmsg -o "$TREE/trace" \
        "$TREE/Bin/GHServer" <"$TREE/server.in" >"$TREE/server.out" 2>"$TREE/stderr") &
    SERVER=$!
    exec {SERVER_IN}>"$TREE/server.in"
    trap '' PIPE
    server_wait "Serving DM_Sacred" || { fail "the server did not start"; cat "$TREE/server.out" "$TREE/stderr"; }
    server_wait_frames 20 || fail "the frames do not go on"
    server_stop
}

# The destinations of the trace that are not loopback (IPv4 and IPv6);
# local sockets and netlink carry no address of these forms.
leaving() {
    grep -E '^[0-9]+ +(connect|sendto|sendmsg|sendmmsg)\(' "$TREE/trace" |
        grep -oE 'sin_addr=inet_addr\("[^"]+"\)|inet_pton\(AF_INET6, "[^"]+"' |
        grep -vE 'inet_addr\("127\.|"::1"|"::ffff:127\.' | sort -u
}

run ''
grep -qE 'bind\(.*htons\(3461\)' "$TREE/trace" && echo "ok: the relay's directory socket was made" ||
    fail "the relay did not start (no bind of its directory port)"
check_eq "nothing leaves for an address but loopback" "" "$(leaving)"

# The control: a master list at a documentation address is sent to.
run 'ListingMaster = "192.0.2.1:27900"
'
check_contains "with a master set, its heartbeat is seen" "$(leaving)" 'inet_addr("192.0.2.1")'

[ "$FAILED" -eq 0 ] && echo "PASS" || { tail -20 "$TREE/trace"; exit 1; }
