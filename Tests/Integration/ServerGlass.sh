#!/usr/bin/env bash
# GHServer on the sample level: the hall's breakable pane stops a shot, a
# shot breaks it once into pieces; a save taken then, loaded into the level
# built again, brings the pieces back where they were and the pane still
# broken; the pieces fall onto the floor and the next shot passes where the
# pane stood.
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
make_tree "$BUILD"
SERVER=
trap '[ -n "$SERVER" ] && kill "$SERVER" 2>/dev/null; wait_programs || STOP_FAILED=1; rm -rf "$TREE"; [ -z "${STOP_FAILED:-}" ] || exit 1' EXIT
PORT=$(free_port)
printf 'ServerPort = %s\n' "$PORT" > "$TREE/Bin/config.ini"

server_start
server_wait "Serving DM_Sacred" || fail "the server did not start"
server_send 'glass look' 'glass shoot' 'glass saveload'
server_wait '^glass: ' 3
# The pieces are asked after until they lie low (or a minute has gone).
for _ in $(seq 1 300); do
    LOW=$(server_ask 'glass look' '^glass: ' | awk '{print $5}')
    awk -v y="$LOW" 'BEGIN { exit !(y != "" && y < 0.3) }' && break
    [ -n "$LOW" ] || break
    sleep 0.2
done
server_send 'glass shoot' 'glass look'
server_wait '^glass shot: ' 2
server_wait_frames 1
server_stop
RC=$SERVER_RC
REPORTS=$(printf '%s\n' "$OUT" | grep '^glass: ')
FIRST=$(printf '%s\n' "$REPORTS" | sed -n 1p)
check_contains "the whole pane stops a shot" "$FIRST" "pieces 0 lowest 0.00 pane stops a shot true events 0"
check_contains "the first shot breaks the pane" "$OUT" "glass shot: hit true broke true"
BROKEN=$(printf '%s\n' "$REPORTS" | sed -n 2p)
check_contains "the broken pane lies in eight pieces" "$BROKEN" "pieces 8 "
check_contains "one event for one break" "$BROKEN" "events 1"
check_contains "the save is written and read" "$OUT" "glass saved true loaded true"
LOADED=$(printf '%s\n' "$REPORTS" | sed -n 3p)
check_contains "all pieces come back" "$LOADED" "pieces 8 "
A=$(printf '%s\n' "$BROKEN" | awk '{print $5}')
B=$(printf '%s\n' "$LOADED" | awk '{print $5}')
# The pieces move on for a frame or two between the report and the save.
awk -v a="$A" -v b="$B" 'BEGIN { d = a - b; exit !(d < 0.15 && d > -0.15) }' &&
    echo "ok: the pieces come back where they were ($A, $B)" || fail "the pieces came back elsewhere: [$BROKEN] [$LOADED]"
check_contains "in the loaded level the next shot passes where the pane stood" "$OUT" "glass shot: hit false broke false"
FALLEN=$(printf '%s\n' "$REPORTS" | tail -1)
LOW=$(printf '%s\n' "$FALLEN" | awk '{print $5}')
check_contains "the pieces stay eight" "$FALLEN" "pieces 8 "
# The hall's floor is at y = 0: the thin pieces land flat on it and stay.
awk -v y="$LOW" 'BEGIN { exit !(y < 0.3 && y > -0.05) }' && echo "ok: the pieces fell onto the floor ($LOW)" ||
    fail "the pieces did not come to rest on the floor: [$FALLEN]"

[ "$FAILED" -eq 0 ] || exit 1
