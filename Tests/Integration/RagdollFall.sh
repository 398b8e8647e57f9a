#!/usr/bin/env bash
# GHServer on the sample level: the sample model made and switched to its
# ragdoll 3 units above the floor falls and comes to lie on the floor, every
# joint down near it.
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
make_tree "$BUILD"
SERVER=
trap '[ -n "$SERVER" ] && kill "$SERVER" 2>/dev/null; wait_programs || STOP_FAILED=1; rm -rf "$TREE"; [ -z "${STOP_FAILED:-}" ] || exit 1' EXIT
PORT=$(free_port)
printf 'ServerPort = %s\n' "$PORT" > "$TREE/Bin/config.ini"

# The joints' heights from one "doll" answer, "y0 y1 y2".
joints() {
    local n
    n=$(server_count '^doll joint 2 at')
    server_send doll
    server_wait '^doll joint 2 at' $((n + 1)) || return 1
    for j in 0 1 2; do grep "^doll joint $j at" "$TREE/server.out" | sed -n "$((n + 1))p" | awk '{print $6}'; done |
        tr '\n' ' '
}
# Every joint down near the floor.
lying() { awk -v y="$1" 'BEGIN { n = split(y, a, " "); for (i = 1; i <= n; i++) if (!(a[i] > -0.05 && a[i] < 0.8)) exit 1; exit n != 3 }'; }

# The model made and its joints reported in one command: no frame comes
# between.
cat >> "$TREE/Data/LScripts/Loader.lua" <<'LUA'
local console = Hud_OnConsoleCommand
function Hud_OnConsoleCommand(text)
    if text == "ragdoll and doll" then
        console("ragdoll 4 3 4")
        text = "doll"
    end
    return console(text)
end
LUA
server_start
server_wait "Serving DM_Sacred" || fail "the server did not start"
server_send 'ragdoll and doll'
server_wait '^doll joint 2 at'
START=$(for j in 0 1 2; do grep "^doll joint $j at" "$TREE/server.out" | head -1 | awk '{print $6}'; done | tr '\n' ' ')
# Asked until every joint lies low, then again once twenty frames later.
for _ in $(seq 1 300); do
    Y=$(joints) || break
    lying "$Y" && break
    sleep 0.2
done
server_wait_frames 20 || fail "the frames do not go on"
FINAL=$(joints)
server_stop
check_eq "the server ends with code 0" "0" "$SERVER_RC"
check_contains "the model goes limp" "$OUT" "driven true"
HEAD=$(printf '%s\n' "$START" | awk '{print $3}')
awk -v y="$HEAD" 'BEGIN { exit !(y > 4.8 && y <= 5.0) }' && echo "ok: the head starts two units above the root" ||
    fail "the head does not start where the model was put: [$START]"
lying "$FINAL" && echo "ok: every joint lies on the floor ($FINAL)" || fail "the joints do not lie on the floor: [$FINAL]"

[ "$FAILED" -eq 0 ] || exit 1
