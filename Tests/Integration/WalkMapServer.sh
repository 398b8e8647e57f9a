#!/usr/bin/env bash
# GHServer on the sample level with the walk maps the build made: loading the
# level takes the second-generation walk map without the old format's
# warning; "wpt" counts it; a pawn led by a path follower walks from the
# hall through the doorway to the yard's waypoint (21, 0, 13); a save made
# with the follower's slot table succeeds.
#   WalkMapServer.sh BUILD
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
net_tree "$BUILD"
printf 'ServerPort = %s\n' "$PORT" > "$TREE/Bin/config.ini"

[ -s "$TREE/Data/Maps/DM_Sacred.wps" ] && [ -s "$TREE/Data/Maps/DM_Sacred.fls" ] &&
    [ -s "$TREE/Data/Maps/DM_Sacred.wpm" ] && [ -s "$TREE/Data/Maps/DM_Sacred.flm" ] &&
    echo "ok: the build staged the sample walk maps and floors" || fail "no sample walk maps in the staged data"

server_start
server_wait "Serving DM_Sacred" || fail "the server did not start"
grep -q "Old waypoint format" "$TREE/stderr" &&
    fail "the old format's warning was shown" || echo "ok: no old-format warning on standard error"
COUNTS=$(server_ask wpt '^walk map: ')
case "$COUNTS" in
    "walk map: "[1-9]*" waypoints, "[1-9]*" connections (second generation)") echo "ok: wpt counts the walk map ($COUNTS)" ;;
    *) fail "wpt does not count the walk map: [$COUNTS]" ;;
esac
server_send pathwalk
server_wait '^pathwalk: (arrived|stuck)' || fail "the walk did not end"
server_send lifecheck
server_wait '^death events'
server_stop

check_contains "the path is planned" "$OUT" "pathwalk: towards 16.00 0.00 8.00"
AT=$(printf '%s\n' "$OUT" | sed -n 's/^pathwalk: arrived at //p' | head -1)
if [ -n "$AT" ] && awk -v p="$AT" 'BEGIN { split(p, a, " "); d = sqrt((a[1] - 21) ^ 2 + a[2] ^ 2 + (a[3] - 13) ^ 2); exit !(d < 1) }'; then
    echo "ok: the pawn arrived at the yard's waypoint ($AT)"
else
    fail "the pawn did not arrive at (21, 0, 13): [$AT]"
fi
check_contains "the save is written" "$OUT" "saved: true"
[ "$FAILED" -eq 0 ] || { printf '%s\n' "$OUT" | tail -30; exit 1; }
echo "all checks passed"
