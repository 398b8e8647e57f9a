#!/usr/bin/env bash
# GHServer on the sample level: the hall's breakable pane stops a shot, a
# shot breaks it once into pieces that fall and let the next shot through,
# and a save taken then, loaded into the level built again, brings the
# pieces back where they were, the pane still broken.
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
make_tree "$BUILD"
trap 'rm -rf "$TREE"' EXIT
PORT=$(free_port)
printf 'ServerPort = %s\n' "$PORT" > "$TREE/Bin/config.ini"

OUT=$(cd / && { printf 'glass look\nglass shoot\n'; sleep 4; printf 'glass shoot\nglass saveload\nglass look\nquit\n'; } |
    timeout 40 "$TREE/Bin/GHServer" 2>"$TREE/stderr")
RC=$?
check_eq "the server ends with code 0" "0" "$RC"
REPORTS=$(printf '%s\n' "$OUT" | grep '^glass: ')
FIRST=$(printf '%s\n' "$REPORTS" | sed -n 1p)
check_contains "the whole pane stops a shot" "$FIRST" "pieces 0 lowest 0.00 pane stops a shot true events 0"
check_contains "the first shot breaks the pane" "$OUT" "glass shot: hit true broke true"
BROKEN=$(printf '%s\n' "$REPORTS" | sed -n 2p)
check_contains "the broken pane lies in eight pieces, once broken" "$BROKEN" "pieces 8 "
check_contains "one event for one break" "$BROKEN" "events 1"
FALLEN=$(printf '%s\n' "$REPORTS" | sed -n 3p)
check_contains "the next shot passes where the pane stood" "$FALLEN" "pane stops a shot false"
LOW=$(printf '%s\n' "$FALLEN" | awk '{print $5}')
awk -v y="$LOW" 'BEGIN { exit !(y < 0.4) }' && echo "ok: the pieces fell ($LOW)" ||
    fail "the pieces did not fall: [$FALLEN]"
check_contains "the save is written and read" "$OUT" "glass saved true loaded true"
LOADED=$(printf '%s\n' "$REPORTS" | sed -n 4p)
check_contains "all pieces come back" "$LOADED" "pieces 8 "
BACK=$(printf '%s\n' "$LOADED" | awk '{print $5}')
# Still falling when the save was taken: the body may have moved on a step.
awk -v a="$LOW" -v b="$BACK" 'BEGIN { d = a - b; exit !(d < 0.5 && d > -0.5) }' &&
    echo "ok: the pieces come back where they were ($BACK)" || fail "the pieces came back elsewhere: [$LOADED]"
AFTER=$(printf '%s\n' "$REPORTS" | sed -n 5p)
check_contains "the loaded level's pane stays broken" "$AFTER" "pane stops a shot false"

[ "$FAILED" -eq 0 ] || exit 1
