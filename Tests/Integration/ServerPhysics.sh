#!/usr/bin/env bash
# GHServer on the sample level with its physics: the level's crate dropped
# as a box from 5 units above the floor comes to rest on it, a line traced
# down from above it hits it, and a second server run from the same start
# leaves it at the same place, bit for bit. The level's collision is cached
# on the first run and read back on the second.
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
make_tree "$BUILD"
trap 'rm -rf "$TREE"' EXIT
PORT=$(free_port)
printf 'ServerPort = %s\n' "$PORT" > "$TREE/Bin/config.ini"
rm -rf "$TREE/Data/Maps/MOPPCode"

run() {
    (cd / && { printf 'drop 4 5 4\n'; sleep 6; printf 'where\ntrace\nquit\n'; } |
        timeout 40 "$TREE/Bin/GHServer" 2>"$TREE/stderr")
}

FIRST=$(run)
RC=$?
check_eq "the server ends with code 0" "0" "$RC"
check_contains "the crate is dropped" "$FIRST" "dropped "
WHERE1=$(printf '%s\n' "$FIRST" | grep '^crate at' | tail -1)
Y=$(printf '%s\n' "$WHERE1" | awk '{print $4}')
# Half the box, and the two surfaces' collision margins.
awk -v y="$Y" 'BEGIN { exit !(y > 0.45 && y < 0.60) }' && echo "ok: the crate rests on the floor ($Y)" ||
    fail "the crate does not rest on the floor: [$WHERE1]"
check_contains "the crate has gone to sleep" "$WHERE1" "awake false"
check_contains "a trace down from above hits the crate" "$FIRST" "trace hit true"
check_contains "the trace's body is the crate's" "$FIRST" "crate true"
[ -s "$TREE/Data/Maps/MOPPCode/DM_Sacred.miw/floor24.mopp" ] && echo "ok: the floor's collision is cached" ||
    fail "no collision cache for the floor"

SECOND=$(run)
WHERE2=$(printf '%s\n' "$SECOND" | grep '^crate at' | tail -1)
check_eq "a second run leaves the crate at the same place, bit for bit" "$WHERE1" "$WHERE2"

# A damaged cache file is rebuilt.
printf 'damaged' > "$TREE/Data/Maps/MOPPCode/DM_Sacred.miw/floor24.mopp"
THIRD=$(run)
WHERE3=$(printf '%s\n' "$THIRD" | grep '^crate at' | tail -1)
check_eq "a damaged cache is rebuilt and the level behaves the same" "$WHERE1" "$WHERE3"
[ "$(stat -c %s "$TREE/Data/Maps/MOPPCode/DM_Sacred.miw/floor24.mopp")" -gt 20 ] &&
    echo "ok: the damaged cache file was written again" || fail "the damaged cache file stayed"

[ "$FAILED" -eq 0 ] || exit 1
