#!/usr/bin/env bash
# GHServer on the sample level: the level the build made loads through the
# sample scripts, a script counts its parts, and releasing and loading it
# again gives the same ids. A damaged package or a missing map leaves the
# server running without a level.
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
make_tree "$BUILD"
SERVER=
# A failed check shows what the running server wrote to standard error
# (its tree goes with the test).
server_errors() {
    [ "$FAILED" -eq 0 ] || [ ! -s "$TREE/stderr" ] || { echo "the server's standard error:"; tail -n 60 "$TREE/stderr"; }
}
trap '[ -n "$SERVER" ] && kill "$SERVER" 2>/dev/null; wait_programs || STOP_FAILED=1; server_errors; rm -rf "$TREE"; [ -z "${STOP_FAILED:-}" ] || exit 1' EXIT
PORT=$(free_port)
printf 'ServerPort = %s\n' "$PORT" > "$TREE/Bin/config.ini"

[ -s "$TREE/Data/Maps/DM_Sacred.miw" ] && echo "ok: the build staged the sample mesh package" ||
    fail "no sample mesh package in the staged data"
[ -s "$TREE/Data/Maps/DM_Sacred.dat" ] && echo "ok: the build staged the sample object package" ||
    fail "no sample object package in the staged data"

# 34 meshes less the barrel's two pieces, which wait outside the world's
# entities until the barrel breaks.
SUMMARY="level: DM_Sacred  meshes: 32  portals: 1  anti-portals: 1  first id: 1"
OUT=$(cd / && printf 'level\nreload\nreload\nquit\n' | timeout --foreground "$(time_left)" "$TREE/Bin/GHServer" 2>"$TREE/stderr")
RC=$?
check_eq "the server ends with code 0" "0" "$RC"
check_contains "the server serves the sample map" "$OUT" "Serving DM_Sacred on port $PORT"
check_contains "the loaded level's parts are counted" "$OUT" "$SUMMARY"
check_eq "release and load again gives the same ids" "3" "$(printf '%s\n' "$OUT" | grep -c -F "$SUMMARY")"
server_errors

# The level lives: entities made, parented, moved and deleted by a script; a
# test point walks down into the death pit and is reported once, with its own
# position; a save of the loaded level succeeds.
# The walker takes seven frames to reach the pit's floor; the check comes
# twenty frames after the command.
server_start
server_wait "Serving DM_Sacred" || fail "the server did not start"
server_send life
server_wait_frames 20 && echo "ok: twenty frames pass" || fail "the frames do not go on"
server_send lifecheck
server_wait '^death events'
server_stop
check_contains "a child follows its parent" "$OUT" "life: child at 11 2 0  deleted with its parent: true"
check_contains "the death pit reports the walker once" "$OUT" "death events: 1 (walker,24,0,6,zone_death_pit)"
check_contains "the save is written" "$OUT" "saved: true"
case "$OUT" in *"cannot be saved"*) fail "a part refuses the save" ;; *) echo "ok: no part refuses the save" ;; esac

# A damaged package: refused, the server runs on without a level.
printf 'not a package' > "$TREE/Data/Maps/DM_Sacred.miw"
OUT=$(cd / && printf 'level\nquit\n' | timeout --foreground "$(time_left)" "$TREE/Bin/GHServer" 2>&1)
check_contains "a damaged package leaves no level" "$OUT" "meshes: 1  portals: 0"
check_contains "the server still serves" "$OUT" "Serving DM_Sacred on port $PORT"

# A map that is not in the data tree.
printf 'ServerPort = %s\nGameMode = "Free For All"\nServerMapsFFA = {"DM_Nowhere"}\n' "$PORT" > "$TREE/Bin/config.ini"
OUT=$(cd / && printf 'level\nquit\n' | timeout --foreground "$(time_left)" "$TREE/Bin/GHServer" 2>&1)
check_contains "a missing map loads nothing" "$OUT" "level: nil  meshes: 0"

[ "$FAILED" -eq 0 ] || exit 1
