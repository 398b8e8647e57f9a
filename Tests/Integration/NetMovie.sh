#!/usr/bin/env bash
# A movie in a network game: a headless client joined to the dedicated
# server on loopback starts a movie from its scripts (KMENU.PlayMovie) once
# it plays, and the movie plays through (the call lasts the movie's three
# frames, about a tenth of a second) instead of being refused at once; a
# missing movie, for comparison, returns at once.
#   NetMovie.sh BUILD
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
[ -e "$BUILD/Bin/Grimhold" ] && [ -e "$BUILD/Bin/Lumen10.so" ] || { echo "FAIL: the launcher and its render device were not built"; exit 1; }
net_tree "$BUILD"
# A short movie of the committed seeds: pictures and sound.
cp "$(dirname "$0")/../../Fuzz/corpus/MovieFile/with_sound.mkv" "$TREE/Data/Movies/net.mkv"
{
    lua_uptime
    cat <<'LUA'
local played = false
local tick = Multiplayer.ClientTick
function Multiplayer:ClientTick(dt)
    tick(self, dt)
    if played or not Game.Playing then return end
    played = true
    local function timed(name)
        local t0 = Uptime()
        KMENU.PlayMovie(name)
        return Uptime() - t0
    end
    local missing = timed("../Data/Movies/no-such-movie.mkv")
    local shown = timed("../Data/Movies/net.mkv")
    print(string.format("MOVIE played %.2f missing %.2f", shown, missing))
    io.stdout:flush()
end
LUA
} >> "$TREE/Data/LScripts/Loader.lua"
printf 'ServerPort = %s\n' "$PORT" > "$TREE/Bin/config.ini"
(cd / && exec timeout --foreground "$(time_left)" "$TREE/Bin/GHServer" </dev/null >"$TREE/server.out" 2>&1) &
SERVER=$!
wait_for "$TREE/server.out" "Serving DM_Sacred" 60 || { fail "the server did not start"; cat "$TREE/server.out"; exit 1; }
(cd / && exec timeout --foreground "$(time_left)" "$TREE/client/Bin/Grimhold" +connect "127.0.0.1:$PORT" >"$TREE/client.out" 2>&1) &
CLIENT=$!
wait_for "$TREE/client.out" "^MOVIE" "$(time_left)" || { fail "the client did not start its movie"; tail -20 "$TREE/client.out"; exit 1; }
grep "^MOVIE" "$TREE/client.out"
read -r _ _ SHOWN _ MISSING <<<"$(grep "^MOVIE" "$TREE/client.out")"
python3 -c "import sys; sys.exit(0 if float('$SHOWN') >= 0.06 and float('$MISSING') < 0.03 else 1)" &&
    echo "ok: the movie plays in the network game (${SHOWN}s; a missing one ${MISSING}s)" ||
    fail "the movie did not play (${SHOWN}s; a missing one ${MISSING}s)"
grep -q "not played in a network game" "$TREE/client.out" && fail "the movie was refused"
[ "$FAILED" -eq 0 ] || { echo "$FAILED checks failed"; exit 1; }
echo "all checks passed"
