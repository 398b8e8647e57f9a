#!/usr/bin/env bash
# GHServer on the sample level with its physics: the level's crate dropped
# as a box from 5 units above the floor comes to rest on it and goes to
# sleep, and a line traced down from above it hits it. Dropped as the level
# has loaded, before any frame, with six seconds of fixed steps run at
# once, it comes to the same place, bit for bit, in every server run: with
# the level's collision built on the first run, read back from its cache on
# the second, and rebuilt from a damaged cache on the third.
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
make_tree "$BUILD"
SERVER=
trap '[ -n "$SERVER" ] && kill "$SERVER" 2>/dev/null; wait_programs || STOP_FAILED=1; rm -rf "$TREE"; [ -z "${STOP_FAILED:-}" ] || exit 1' EXIT
PORT=$(free_port)
printf 'ServerPort = %s\n' "$PORT" > "$TREE/Bin/config.ini"
CACHE="$TREE/Data/Maps/MOPPCode/DM_Sacred.miw/floor24.mopp"

# ---------------------------------------------------------------- real time
# The frames' own steps: the crate is asked where it is until it sleeps.
rm -rf "$TREE/Data/Maps/MOPPCode"
server_start
server_wait "Serving DM_Sacred" || fail "the server did not start"
check_contains "the crate is dropped" "$(server_ask 'drop 4 5 4' '^drop(ped|:)')" "dropped "
WHERE=
for _ in $(seq 1 300); do
    WHERE=$(server_ask where "^crate at")
    case "$WHERE" in *"awake false"*|"") break ;; esac
    sleep 0.2
done
server_send trace
server_stop
check_eq "the server ends with code 0" "0" "$SERVER_RC"
Y=$(printf '%s\n' "$WHERE" | awk '{print $4}')
# Half the box, and the two surfaces' collision margins.
awk -v y="$Y" 'BEGIN { exit !(y > 0.45 && y < 0.60) }' && echo "ok: the crate rests on the floor ($Y)" ||
    fail "the crate does not rest on the floor: [$WHERE]"
check_contains "the crate has gone to sleep" "$WHERE" "awake false"
check_contains "a trace down from above hits the crate" "$OUT" "trace hit true"
check_contains "the trace's body is the crate's" "$OUT" "crate true"

# ---------------------------------------------------------------- fixed steps
# With CRATE_FIXED set the crate is dropped as the level has loaded, before
# any frame has stepped the level's physics, and six seconds of fixed steps
# run at once; the frames after that find it asleep.
cat >> "$TREE/Data/LScripts/Loader.lua" <<'LUA'
if os.getenv("CRATE_FIXED") then
    local load = Game.LoadLevel
    function Game:LoadLevel(name, restoring)
        local loaded = load(self, name, restoring)
        Hud_OnConsoleCommand("drop 4 5 4")
        Hud_OnConsoleCommand("warmup 6")
        return loaded
    end
end
LUA
run() {
    CRATE_FIXED=1 server_start
    server_send where
    server_wait "^crate at"
    server_stop
    printf '%s\n' "$OUT" | grep '^crate at' | tail -1
}

rm -rf "$TREE/Data/Maps/MOPPCode"
WHERE1=$(run)
Y=$(printf '%s\n' "$WHERE1" | awk '{print $4}')
awk -v y="$Y" 'BEGIN { exit !(y > 0.45 && y < 0.60) }' && echo "ok: in fixed steps too the crate rests on the floor ($Y)" ||
    fail "in fixed steps the crate does not rest on the floor: [$WHERE1]"
check_contains "in fixed steps too it has gone to sleep" "$WHERE1" "awake false"
[ -s "$CACHE" ] && echo "ok: the floor's collision is cached" || fail "no collision cache for the floor"

WHERE2=$(run)
check_eq "a second run leaves the crate at the same place, bit for bit" "$WHERE1" "$WHERE2"

# A damaged cache file is rebuilt.
printf 'damaged' > "$CACHE"
WHERE3=$(run)
check_eq "a damaged cache is rebuilt and the level behaves the same" "$WHERE1" "$WHERE3"
[ "$(stat -c %s "$CACHE")" -gt 20 ] && echo "ok: the damaged cache file was written again" ||
    fail "the damaged cache file stayed"

[ "$FAILED" -eq 0 ] || { cat "$TREE/stderr"; exit 1; }
