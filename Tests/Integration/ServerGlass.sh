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
trap 'rm -rf "$TREE"' EXIT
PORT=$(free_port)
printf 'ServerPort = %s\n' "$PORT" > "$TREE/Bin/config.ini"

OUT=$(cd / && { printf 'glass look\nglass shoot\nglass saveload\n'; sleep 4; printf 'glass shoot\nglass look\nquit\n'; } |
    timeout 40 "$TREE/Bin/GHServer" 2>"$TREE/stderr")
RC=$?
check_eq "the server ends with code 0" "0" "$RC"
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
FALLEN=$(printf '%s\n' "$REPORTS" | sed -n 5p)
LOW=$(printf '%s\n' "$FALLEN" | awk '{print $5}')
check_contains "the pieces stay eight" "$FALLEN" "pieces 8 "
# The hall's floor is at y = 0: the thin pieces land flat on it and stay.
awk -v y="$LOW" 'BEGIN { exit !(y < 0.3 && y > -0.05) }' && echo "ok: the pieces fell onto the floor ($LOW)" ||
    fail "the pieces did not come to rest on the floor: [$FALLEN]"

[ "$FAILED" -eq 0 ] || exit 1
