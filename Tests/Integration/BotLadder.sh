#!/usr/bin/env bash
# GHServer on the sample level with the sample scripts' bot sent from the
# yard's floor to the balcony: its route runs up the ladder, and the bot
# climbs it and reports the balcony reached, standing at the balcony's
# height. The test's ends live in the copied tree's Loader.lua only.
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
[ -e "$BUILD/Bin/GHServer" ] || { echo "FAIL: the dedicated server was not built"; exit 1; }
make_tree "$BUILD"
SERVER=
trap '[ -n "$SERVER" ] && kill "$SERVER" 2>/dev/null; wait 2>/dev/null; rm -rf "$TREE"' EXIT
PORT=$(free_port)
printf 'ServerPort = %s\n' "$PORT" > "$TREE/Bin/config.ini"

cat >> "$TREE/Data/LScripts/Loader.lua" <<'LUA'
Bot.Ends = { { x = 24, y = 0, z = 3, name = "yard" }, { x = 30, y = 4.5, z = 13, name = "balcony" } }
LUA

server_start
server_wait "Serving" || { fail "the server did not start"; cat "$TREE/server.out"; exit 1; }
server_wait "bot: towards the balcony" || fail "the bot plans no route to the balcony"
grep "bot: towards the balcony" "$TREE/server.out" | head -1
if server_wait "bot: (reached the balcony|towards the yard)"; then
    line=$(grep -m1 -E "bot: reached the balcony" "$TREE/server.out")
    check_contains "the bot reaches the balcony" "$line" "bot: reached the balcony at"
    # "bot: reached the balcony at x y z": standing at the balcony's height.
    y=$(echo "$line" | sed -n 's/.* at [-0-9.]* \([-0-9.]*\) [-0-9.]*$/\1/p')
    awk -v y="${y:-0}" 'BEGIN { exit !(y > 4.2 && y < 4.8) }' && echo "ok: it stands at $y on the balcony" ||
        fail "the bot reports the balcony at height ${y:-none}"
else
    fail "the bot never reports the balcony"
fi
grep "bot:" "$TREE/server.out" | head -5
server_stop
check_eq "the server ends with code 0" "0" "$SERVER_RC"
[ "$FAILED" -eq 0 ] || { echo "$FAILED checks failed"; grep "bot" "$TREE/server.out" | tail -20; exit 1; }
echo "all checks passed"
